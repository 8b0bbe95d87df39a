#!/usr/bin/env bash
# Builds the program and starts it in the current directory, where it writes
# its digit files and validation reports. The build is quiet: one line says
# it has begun (a first build takes minutes, and a silent wait looks like a
# hang), and its output is shown only when it fails. CMAKE_BUILD_PARALLEL_LEVEL
# limits the parallel compile jobs (every core by default).
set -euo pipefail
here="$(pwd)"
cd "$(dirname "$0")/.."
bash tools/deps.sh
if ! log=$(cmake --preset default 2>&1); then
  printf '%s\n' "$log"
  exit 1
fi
echo "Building arvonel..."
if ! log=$(cmake --build --preset default --target arvonel 2>&1); then
  # The compiler's messages, without the progress lines of the steps that
  # worked.
  printf '%s\n' "$log" | grep -v '^\[[0-9]*/[0-9]*\] ' || true
  exit 1
fi
program="$(pwd)/build/default/app/arvonel"
cd "$here"
exec "$program" "$@"
