#!/usr/bin/env bash
# Installs a build into a scratch prefix and builds two consumers against it, the way
# a user of the library would: a CMake project with find_package, and a plain compiler
# call with pkg-config. Both must convert pinyin.
#   scripts/check-install.sh BUILD_DIR
set -euo pipefail
build_dir=$(cd "$1" && pwd)
src_dir=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build_dir" --prefix "$scratch/prefix" >/dev/null
libdir=$(dirname "$(find "$scratch/prefix" -name 'libink_leaf_ime.so' | head -n 1)")

cmake -S "$src_dir/tests/consumer" -B "$scratch/consumer" -DCMAKE_PREFIX_PATH="$scratch/prefix" >/dev/null
cmake --build "$scratch/consumer" >/dev/null
out=$(LD_LIBRARY_PATH="$libdir" "$scratch/consumer/consumer" nihao)
grep -q '^commit: 你好$' <<<"$out" || { echo "find_package consumer: unexpected output:"; echo "$out"; exit 1; }

export PKG_CONFIG_PATH="$libdir/pkgconfig"
# shellcheck disable=SC2046
cc -std=c99 -Wall -Werror -o "$scratch/pc_consumer" "$src_dir/examples/type_pinyin.c" $(pkg-config --cflags --libs ink_leaf_ime)
out=$(LD_LIBRARY_PATH="$libdir" "$scratch/pc_consumer" zhongguo)
grep -q '^commit: 中国$' <<<"$out" || { echo "pkg-config consumer: unexpected output:"; echo "$out"; exit 1; }

# Nothing but the C interface may be exported.
leaked=$(nm -D --defined-only "$libdir/libink_leaf_ime.so" | awk '{print $3}' | grep -v '^ime_' || true)
[ -z "$leaked" ] || { echo "symbols other than ime_* are exported:"; echo "$leaked" | head; exit 1; }
echo "install check passed"
