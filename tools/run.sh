#!/usr/bin/env bash
# Builds the program and starts it. Until the front end (app/) exists there is
# no program to build: the script says so and stops.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
if [ ! -f app/CMakeLists.txt ]; then
  echo "run: the program is not built yet: its front end (app/) is still to come."
  echo "run: what exists today is tested with: bash tools/test.sh"
  exit 1
fi
# Configure output is shown only when the configuration fails.
if ! log=$(cmake --preset default 2>&1); then
  printf '%s\n' "$log"
  exit 1
fi
cmake --build --preset default --target arvonel
exec build/default/app/arvonel "$@"
