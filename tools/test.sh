#!/usr/bin/env bash
# Checks the formatting, then configures the default preset afresh (the build
# directory's cache is dropped, compiled objects are kept and rebuilt only
# where changed), builds everything and runs every test but the heavy ones.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
bash tools/check_format.sh
cmake --workflow --preset default --fresh
