#!/usr/bin/env bash
# Fails when a C++ source of the tree is not formatted by the pinned
# clang-format (Debian bookworm's clang-format-14, installed by tools/deps.sh).
# Generated tables are fenced with "// clang-format off" in their files.
set -euo pipefail
cd "$(dirname "$0")/.."
fmt=clang-format-14
command -v "$fmt" >/dev/null || { echo "check_format: $fmt is not installed"; exit 1; }
git ls-files -co --exclude-standard -- '*.cpp' '*.h' | xargs -r "$fmt" --dry-run -Werror
echo "check_format: all sources formatted"
