#!/usr/bin/env bash
# Runs every built benchmark program; each prints its own figures and the
# peer's, and judges each of its aims on a line of its own:
#   aim met: WHAT      or      aim missed: WHAT
# All of them run whatever one says; the summary at the end names each
# benchmark's verdict. Exit status 1 when an aim was missed or a benchmark
# failed (ended with a non-zero status or by a signal), 0 otherwise.
# Usage: run-benchmarks.sh BUILD_DIR
set -uo pipefail
build="$1"
outputs="$(mktemp -d)"
trap 'rm -rf "$outputs"' EXIT
summary=()
worst=0
for bench in "$build"/bin/bench_*; do
  [ -x "$bench" ] || continue
  name="$(basename "$bench")"
  echo "== $name"
  "$bench" 2>&1 | tee "$outputs/$name"
  status=${PIPESTATUS[0]}
  met="$(grep -c '^aim met: ' "$outputs/$name")"
  missed="$(grep '^aim missed: ' "$outputs/$name" | sed 's/^aim missed: //')"
  if [ "$status" -ne 0 ]; then
    verdict="FAILED (exit status $status)"
    worst=1
  elif [ -n "$missed" ]; then
    verdict="MISSED $(wc -l <<<"$missed") of $(( met + $(wc -l <<<"$missed") )) aims"
    worst=1
  elif [ "$met" -gt 0 ]; then
    verdict="met ($met aims)"
  else
    verdict="no aim judged"
  fi
  summary+=("$name: $verdict")
  while IFS= read -r aim; do
    [ -n "$aim" ] && summary+=("  missed: $aim")
  done <<<"$missed"
done
echo "== aims"
printf '%s\n' "${summary[@]}"
exit "$worst"
