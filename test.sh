#!/usr/bin/env bash
# Builds everything with its tests and runs them; exits non-zero when a test fails.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh
need_packages g++ cmake make libgtest-dev groff-base man-db gnuplot-nox sox dpkg-dev file lintian \
    python3-numpy jq parallel rsync openssh-server openssh-client chromium chromium-driver python3-selenium \
    pybind11-dev python3-pybind11 python3-dev python3-pytest python3-distributed
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/test -j"$(nproc)"
cd build/test
ctest --output-on-failure -j"$(nproc)"
