#!/usr/bin/env bash
# Wall time of whole headless runs of BUILD-DIR/vuro: the start-up to the
# menu and quit, and the same with level 1 played out (70 s, no input) and
# the hiscore table in between. The difference is what the level costs; 70 s over it is the
# speed against real time. Medians of RUNS runs each, taken in turns.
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

# Nanoseconds of one run in a folder holding only the data files.
run_ns() {
  rm -f "$work/vuro.his" "$work/vuro001.sav"
  local start end
  start=$(date +%s%N)
  (cd "$work" && VURO_VIDEO=headless VURO_CLOCK='1998-03-05 12:00:00' VURO_INPUT="$1" \
    "$build/vuro" > /dev/null)
  end=$(date +%s%N)
  echo $((end - start))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

: > "$work/quit.ns"
: > "$work/level.ns"
for _ in $(seq "$runs"); do
  run_ns "$work/quit.txt" >> "$work/quit.ns"
  run_ns "$work/level.txt" >> "$work/level.ns"
done
quit=$(median < "$work/quit.ns")
level=$(median < "$work/level.ns")
awk -v q="$quit" -v l="$level" -v n="$runs" 'BEGIN {
  printf "start-up and quit: %.1f ms (median of %d)\n", q / 1e6, n
  printf "with level 1:      %.1f ms (median of %d)\n", l / 1e6, n
  printf "the level:         %.1f ms, %.0f x real time\n", (l - q) / 1e6, 70e9 / (l - q)
}'
