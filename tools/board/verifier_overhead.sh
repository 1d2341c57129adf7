#!/bin/bash
# The verifier's own cost, the game left out: vuro-board runs /bin/true as
# its game (the scratch folder, the sandbox, the wait, the reading), N
# verifications one after another. Not a test: figures for
# docs/performance.md.
#
#     tools/board/verifier_overhead.sh BUILD [N]
set -euo pipefail
build=${1:?usage: verifier_overhead.sh BUILD [N]}
count=${2:-60}
work=$(mktemp -d /tmp/vuro-board-overhead-XXXXXX)
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$work"' EXIT
"$build/board/vuro-board" --port 0 --port-file "$work/port" --database "$work/board.sqlite" \
  --work "$work" --vuro /bin/true --rate-exempt-loopback 2>"$work/log" &
server=$!
while [ ! -s "$work/port" ]; do
  kill -0 "$server" 2>/dev/null || { cat "$work/log"; exit 1; }
  sleep 0.05
done
port=$(cat "$work/port")
# Refused (it signs nothing), so never stored: each one runs afresh.
printf '# vuro replay 1\n# clock 1998-03-05 12:00:00\nkey esc\n' >"$work/replay.txt"
for _ in $(seq "$count"); do
  curl -s -o /dev/null --data-binary @"$work/replay.txt" "http://127.0.0.1:$port/api/entries"
done
grep -o 'entries 0 [0-9]* ms' "$work/log" | awk '{print $3}' | sort -n |
  awk '{v[NR] = $1} END {printf "verifications: %d; wall median %d ms, p90 %d ms\n", NR, v[int(NR / 2) + 1], v[int(NR * 0.9)]}'
