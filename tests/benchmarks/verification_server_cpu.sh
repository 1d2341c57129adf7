#!/usr/bin/env bash
# Processor time of whole verifications through the board's server:
# vuro-board (BOARD-BUILD's) on an SQLite file in a scratch folder, given
# each GAME in turn as --vuro, verifies N distinct replays of the 81-s game
# of verification_cpu.sh (the same game, each with its own clock line, so
# that none is a copy), sent one after another. The figure is the server's
# processor time with that of its reaped children (/proc/PID/stat: utime,
# stime, cutime, cstime), over N; beside it the child's alone, as the
# server logs it. ROUNDS rounds of the games in turns. No site is served:
# a server that finds one compresses it once (brotli, about a second).
# Usage: tests/benchmarks/verification_server_cpu.sh BOARD-BUILD N ROUNDS GAME...
set -euo pipefail
board="$(cd "$1" && pwd)/board/vuro-board"
n=$2
rounds=$3
shift 3
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
data="$(dirname "$board")/../data"

mkdir "$work/game"
cp "$data"/* "$work/game/"
printf 'key enter\nwait 1000\nkey enter\nwait 78600\npress esc\nwait 500\nrelease esc\nwait 500\nkey up\nkey enter\n' > "$work/play.txt"
(cd "$work/game" && VURO_VIDEO=headless VURO_CLOCK='1998-03-05 12:00:00' VURO_INPUT="$work/play.txt" \
  VURO_RECORD="$work/game.replay" "$1" > /dev/null)
for i in $(seq "$n"); do
  sed "s/^# clock 1998-03-05 12:00:00.000/# clock 1998-03-05 $(printf '%02d:%02d' $((i / 60 % 24)) $((i % 60))):00.000/" \
    "$work/game.replay" > "$work/replay.$i"
done
tck=$(getconf CLK_TCK)

for round in $(seq "$rounds"); do
  for game in "$@"; do
    rm -rf "$work/board"
    mkdir "$work/board"
    "$board" --port 0 --port-file "$work/board/port" --database "$work/board/table.sqlite" --vuro "$game" \
      --data "$data" --work "$work/board" --site "$work/no-site" --rate-exempt-loopback > "$work/board.log" 2>&1 &
    pid=$!
    for _ in $(seq 300); do [ -s "$work/board/port" ] && break; sleep 0.1; done
    port=$(cat "$work/board/port")
    before=$(awk '{ print $14 + $15 + $16 + $17 }' "/proc/$pid/stat")
    for i in $(seq "$n"); do
      status=$(curl -s -o /dev/null -w '%{http_code}' -X POST --data-binary @"$work/replay.$i" "http://127.0.0.1:$port/api/entries")
      [ "$status" -lt 500 ] || { echo "submission $i: $status" >&2; kill "$pid"; exit 1; }
    done
    after=$(awk '{ print $14 + $15 + $16 + $17 }' "/proc/$pid/stat")
    kill "$pid"
    wait "$pid" 2> /dev/null || true
    ran=$(grep -c 'verify .* status 0 ' "$work/board.log" || true)
    child=$(grep -o 'cpu [0-9]* ms' "$work/board.log" | awk '{ s += $2; c++ } END { if (c) printf "%.1f", s / c }')
    awk -v a="$before" -v b="$after" -v n="$n" -v t="$tck" -v g="$game" -v c="$child" -v r="$ran" -v k="$round" 'BEGIN {
      printf "round %d  %-50s %5.1f ms a verification, server and child (the child %s ms; %d of %d ran)\n",
        k, g, (b - a) * 1000 / t / n, c, r, n }'
  done
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
