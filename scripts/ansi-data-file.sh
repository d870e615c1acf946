#!/usr/bin/env bash
# Lays a data file kept in the repository as UTF-8 with LF beside the built
# programs as the programs read it: code page 932 with CR LF line ends.
set -euo pipefail
in="$1"; out="$2"
tmp="$out.tmp"
iconv -f UTF-8 -t CP932 "$in" | sed 's/$/\r/' > "$tmp"
mv "$tmp" "$out"
