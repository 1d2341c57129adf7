#!/usr/bin/env bash
# The size of GIF captures of BUILD-DIR/vuro, headless: the level-1 clear
# of the replay tests (a miss, 22 hits, the start of level 2, the menu) and
# level 1 played out with no input (70 counted seconds, targets flying all
# the time), each from the start-up on. Prints bytes, bytes per emulated
# second and the run's CPU time; extra arguments are set in the
# environment of the runs (VURO_CAPTURE_FPS=35).
# Usage: tests/benchmarks/capture_size.sh [BUILD-DIR] [NAME=VALUE...]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
shift || true
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cp "$build"/data/* "$work/"
cp "$root/tests/e2e/replays/level-one-clear.replay" "$work/clear.txt"
printf 'key enter\nwait 1000\nkey enter\nwait 73600\npress esc\nwait 500\nrelease esc\nwait 500\nkey up\nkey enter\n' \
  > "$work/level.txt"

# The emulated length of a script: its waits, and 100 ms for each key.
length_s() { awk '$1 == "wait" { ms += $2 } $1 == "key" { ms += 100 } END { printf "%.3f", ms / 1000 }' "$1"; }

TIMEFORMAT='%3U %3S'
for name in clear level; do
  rm -f "$work/vuro.his" "$work/vuro001.sav" "$work/run.gif"
  times=$({ time (cd "$work" && env VURO_VIDEO=headless VURO_CLOCK='1998-03-05 12:00:00' \
    VURO_INPUT="$work/$name.txt" VURO_CAPTURE=run.gif "$@" "$build/vuro" > /dev/null 2>&1 || true); } 2>&1)
  bytes=$(stat -c %s "$work/run.gif")
  seconds=$(length_s "$work/$name.txt")
  awk -v n="$name" -v b="$bytes" -v s="$seconds" -v t="$times" 'BEGIN {
    split(t, c, " ")
    printf "%-5s %10d bytes in %.1f s: %7.1f KB a second, CPU %.2f s\n", n, b, s, b / s / 1000, c[1] + c[2]
  }'
done
