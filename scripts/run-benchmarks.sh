#!/usr/bin/env bash
# Runs every built benchmark program; each prints its own figures and the peer's.
set -euo pipefail
build="$1"
for bench in "$build"/bin/bench_*; do
  [ -x "$bench" ] || continue
  echo "== $(basename "$bench")"
  "$bench"
done
