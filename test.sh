#!/usr/bin/env bash
# Builds everything with its tests (the CMake preset "test", in build/test)
# and runs them; exits non-zero when a test fails. Python leaves no
# __pycache__ in the tree.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh
need_packages g++ cmake make libgtest-dev groff-base man-db gnuplot-nox sox dpkg-dev file lintian \
    python3-numpy jq parallel rsync openssh-server openssh-client chromium chromium-driver python3-selenium \
    gnuradio-dev shellcheck pyflakes3 \
    pybind11-dev python3-pybind11 python3-dev python3-pytest python3-distributed \
    slurm-wlm munge
export PYTHONDONTWRITEBYTECODE=1
jobs=${QUENLOR_JOBS:-$(nproc)}
cmake --preset test >/dev/null
cmake --build --preset test -j"$jobs"
ctest --preset test -j"$jobs"
