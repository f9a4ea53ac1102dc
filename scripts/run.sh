#!/usr/bin/env bash
# Installs what is missing, builds everything, runs the quick smoke check, then starts
# Inkleaf in this terminal (arguments are passed on to it). With keys on standard input
# instead of a terminal it types them and prints the text they make:
#   printf 'nihao ' | scripts/run.sh     prints 你好
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

# The set-up reads nothing from standard input and writes only to standard error, so piped
# keys reach Inkleaf and standard output holds nothing but the typed text.
(
  cd "$root"
  scripts/install-deps.sh
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build build --parallel
  ctest --test-dir build --output-on-failure -L smoke
) </dev/null >&2
exec "$root/build/hosts/terminal/inkleaf-terminal" "$@"
