#!/usr/bin/env bash
# Builds everything from a clean build directory and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
cmake --workflow --preset default --fresh
