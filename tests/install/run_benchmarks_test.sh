#!/usr/bin/env bash
# scripts/run-benchmarks.sh on stand-in benchmarks: every one runs whatever
# the others say, the summary names each verdict, and the exit status says
# whether any aim was missed or any benchmark failed.
# Usage: run_benchmarks_test.sh SCRIPT
set -euo pipefail
script="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "run-benchmarks test: $*" >&2; exit 1; }

bench() {  # bench NAME EXIT_STATUS LINE...
  local name="$1" status="$2"
  shift 2
  mkdir -p "$work/$set/bin"
  { echo '#!/bin/sh'; for line in "$@"; do printf "echo '%s'\n" "$line"; done
    echo "touch $work/$set/ran-$name"; echo "exit $status"; } >"$work/$set/bin/bench_$name"
  chmod +x "$work/$set/bin/bench_$name"
}

set=mixed
bench a_missed 0 "p99 60 ms (aim: < 50 ms)" "aim missed: p99 from deadline to notice < 50 ms" "aim met: no application wrongly hung"
bench b_failed 1 "broker did not start"
bench c_killed 0 "aim met: x"
sed -i 's/^exit 0$/kill -9 $$/' "$work/mixed/bin/bench_c_killed"
bench d_met 0 "aim met: boot of 100 services < 2 s" "aim met: list answers < 100 ms"
bench e_silent 0 "12.5 MB/s"
status=0
"$script" "$work/mixed" >"$work/mixed.out" 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "exit status $status with an aim missed and a benchmark failed"
for name in a_missed b_failed c_killed d_met e_silent; do
  [ -e "$work/mixed/ran-$name" ] || [ "$name" = c_killed ] || fail "bench_$name did not run"
done
summary="$(sed -n '/^== aims$/,$p' "$work/mixed.out")"
for line in "bench_a_missed: MISSED 1 of 2 aims" "  missed: p99 from deadline to notice < 50 ms" \
            "bench_b_failed: FAILED (exit status 1)" "bench_c_killed: FAILED (exit status 137)" \
            "bench_d_met: met (2 aims)" "bench_e_silent: no aim judged"; do
  grep -qxF "$line" <<<"$summary" || fail "the summary lacks '$line': $summary"
done
grep -qF "12.5 MB/s" "$work/mixed.out" || fail "a benchmark's own output is not shown"

set=good
bench d_met 0 "aim met: boot of 100 services < 2 s"
bench e_silent 0 "12.5 MB/s"
"$script" "$work/good" >"$work/good.out" 2>&1 || fail "exit status $? with every aim met: $(cat "$work/good.out")"
echo "run-benchmarks test: passed"
