#!/usr/bin/env bash
# Builds the program and starts it in the current directory, where it writes
# its digit files and validation reports.
set -euo pipefail
here="$(pwd)"
cd "$(dirname "$0")/.."
bash tools/deps.sh
# Configure output is shown only when the configuration fails.
if ! log=$(cmake --preset default 2>&1); then
  printf '%s\n' "$log"
  exit 1
fi
cmake --build --preset default --target arvonel
program="$(pwd)/build/default/app/arvonel"
cd "$here"
exec "$program" "$@"
