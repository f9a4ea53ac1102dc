#!/usr/bin/env bash
# Installs what is missing, builds everything, runs the quick smoke check and types "nihao"
# into the engine through its C interface.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --parallel
ctest --test-dir build --output-on-failure -L smoke
build/type_pinyin nihao
