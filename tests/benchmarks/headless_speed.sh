#!/usr/bin/env bash
# Wall and CPU time of whole headless runs of BUILD-DIR/vuro: the start-up
# to the menu and quit, and the same with level 1 played out (70 s, no
# input) and the hiscore table in between. The difference is what the level
# costs; 70 s over it is the speed against real time. Medians of RUNS runs
# each, taken in turns.
# Usage: tests/benchmarks/headless_speed.sh [BUILD-DIR] [RUNS]   (build, 21)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
runs="${2:-21}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cp "$build"/data/* "$work/"
printf 'key enter\nwait 1000\nkey up\nkey enter\n' > "$work/quit.txt"
# The level's 70 counted seconds (19 ticks each) end at 74.5 s; Esc is held
# from 74.8 s, so the table leaves as soon as it has slid in: waiting
# under it would time 10-us polls, not the level.
printf 'key enter\nwait 1000\nkey enter\nwait 73600\npress esc\nwait 500\nrelease esc\nwait 500\nkey up\nkey enter\n' > "$work/level.txt"

# One run in a folder holding only the data files: its wall time, and in a
# second run its CPU time, in milliseconds. On a machine with more runnable
# threads than cores the CPU time is the steadier of the two; it comes from
# perf's task clock where perf works (a run of its own: perf adds to the
# wall time), else from the tick-grained user + system time.
if perf stat -x, -e task-clock -o /dev/null true 2> /dev/null; then have_perf=1; else have_perf=0; fi
TIMEFORMAT='%3R %3U %3S'
run_vuro() {
  rm -f "$work/vuro.his" "$work/vuro001.sav"
  (cd "$work" && VURO_VIDEO=headless VURO_CLOCK='1998-03-05 12:00:00' VURO_INPUT="$1" "${@:2}" "$build/vuro" > /dev/null)
}
run_ms() {
  local times
  times=$({ time run_vuro "$1"; } 2>&1)
  if [ "$have_perf" = 1 ]; then
    run_vuro "$1" perf stat -x, -e task-clock -o "$work/task-clock"
    awk -v t="$times" -F, '/task-clock/ { split(t, w, " "); printf "%.3f %.3f\n", w[1] * 1000, $1 }' "$work/task-clock"
  else
    echo "$times" | awk '{ printf "%.3f %.3f\n", $1 * 1000, ($2 + $3) * 1000 }'
  fi
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

: > "$work/quit.ms"
: > "$work/level.ms"
for _ in $(seq "$runs"); do
  run_ms "$work/quit.txt" >> "$work/quit.ms"
  run_ms "$work/level.txt" >> "$work/level.ms"
done
for kind in wall cpu; do
  column=$([ "$kind" = wall ] && echo 1 || echo 2)
  quit=$(cut -d' ' -f"$column" "$work/quit.ms" | median)
  level=$(cut -d' ' -f"$column" "$work/level.ms" | median)
  awk -v k="$kind" -v q="$quit" -v l="$level" -v n="$runs" 'BEGIN {
    printf "%-4s start-up and quit %.1f ms, with level 1 %.1f ms (medians of %d): ", k, q, l, n
    printf "the level %.1f ms, %.0f x real time\n", l - q, 70e3 / (l - q)
  }'
done
