#!/usr/bin/env bash
# Runs every built fuzz target for the given number of seconds, one after the
# other, each with its own corpus folder under the build folder seeded from the
# fixtures kept beside the target's sources.
set -euo pipefail
build="$1"; seconds="${2:-60}"
status=0
for fuzzer in "$build"/bin/fuzz_*; do
  [ -x "$fuzzer" ] || continue
  name=$(basename "$fuzzer")
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  seeds=$(find . -path "./build*" -prune -o -type d -path "*/fuzz/seeds/$name" -print | head -n 1)
  echo "== $name for ${seconds}s"
  if ! "$fuzzer" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$build/" \
       "$corpus" ${seeds:+"$seeds"} 2>"$build/$name.log"; then
    status=1
    tail -n 40 "$build/$name.log"
  else
    grep -E '^(stat::number_of_executed_units|Done)' "$build/$name.log" || true
  fi
done
exit $status
