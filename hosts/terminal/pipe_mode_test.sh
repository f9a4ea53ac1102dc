#!/bin/sh
# The terminal host with keys on a pipe: each case's keys, then exactly the lines it must
# print. Runs with a scratch home, so nothing of the user's is read or learnt.
set -eu
program=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

check() {
    keys=$1
    expected=$2
    status=0
    got=$(printf "$keys" | HOME="$scratch" XDG_DATA_HOME="$scratch/data" "$program" 2>"$scratch/messages") || status=$?
    if [ "$status" -ne 0 ] || [ "$got" != "$expected" ]; then
        echo "keys '$keys': expected '$expected' (status 0), got '$got' (status $status)"
        cat "$scratch/messages"
        exit 1
    fi
}

check 'nihao ' '你好'
check 'nihao \024ok' '你好ok'   # Ctrl-T, the Shift tap, switches to English
check 'zhongguo' 'zhongguo'     # the end of the input commits the letters being composed
check '\344\275\240\303\251' '你é'  # UTF-8 text no key gives reaches the document as it is
check '\024a\033[Db' 'ab'          # an arrow key types nothing of its own into the document
