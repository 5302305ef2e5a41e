#!/usr/bin/env bash
# Builds everything with its tests and runs them; exits non-zero when a test fails.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh
need_packages g++ cmake make libgtest-dev groff-base man-db gnuplot-nox sox dpkg-dev file lintian \
    python3-numpy jq parallel rsync openssh-server openssh-client chromium chromium-driver python3-selenium \
    slurm-wlm munge
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/test -j"$(nproc)"
cd build/test
ctest --output-on-failure -j"$(nproc)"
