#!/usr/bin/env bash
# Checks the formatting, then configures a preset afresh (the build
# directory's cache is dropped, compiled objects are kept and rebuilt only
# where changed), builds everything and runs every test but the heavy ones.
# The preset is "default" unless named: bash tools/test.sh asan.
#
# CMAKE_BUILD_PARALLEL_LEVEL limits the compile jobs and the tests run at
# once alike (every core by default); CTEST_PARALLEL_LEVEL, when set, limits
# the tests alone. The steps of the preset's workflow are run one by one
# because the test preset's fixed "jobs" would override the variables.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
case "$preset" in
default | asan) ;;
*)
  echo "usage: bash tools/test.sh [default|asan]" >&2
  exit 2
  ;;
esac
bash tools/deps.sh
bash tools/check_format.sh
jobs="${CTEST_PARALLEL_LEVEL:-${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}}"
cmake --preset "$preset" --fresh
cmake --build --preset "$preset"
ctest --preset "$preset" --parallel "$jobs"
