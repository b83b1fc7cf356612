#!/bin/sh
# Regenerates src/mgr/pinyin-initial-table.cpp from ICU's Han-Latin
# transliteration (Debian package libicu-dev). Run from anywhere.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
c++ -std=c++17 -O1 -o "$work/gen" "$root/tools/gen-pinyin-initials.cpp" \
    $(pkg-config --cflags --libs icu-i18n icu-uc)
"$work/gen" > "$work/table.cpp"
mv "$work/table.cpp" "$root/src/mgr/pinyin-initial-table.cpp"
