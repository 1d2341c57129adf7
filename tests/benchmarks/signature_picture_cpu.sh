#!/usr/bin/env bash
# What the signature's picture costs a verification: the headless replay
# of a signed REPLAY (one the board serves: GET /api/entries/ID/replay)
# run as the verifier runs the game, in turns without and with
# VURO_SIGNATURE_SHOTS, RUNS rounds; the medians of perf's task clock (or
# user + system time where perf cannot count). Each run must sign the same
# hiscore file, and the run with pictures must write them.
# Usage: tests/benchmarks/signature_picture_cpu.sh BUILD REPLAY [RUNS]   (RUNS 31)
set -euo pipefail
build="$(cd "$1" && pwd)"
replay="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
runs="${3:-31}"
game="$build/vuro-headless"
[ -x "$game" ] || { echo "no $game" >&2; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/game"
cp "$build"/data/* "$work/game/"

if perf stat -x, -e task-clock -o /dev/null true 2> /dev/null; then have_perf=1; else have_perf=0; fi
TIMEFORMAT='%3U %3S'
# run [VARIABLE=value...]: one verification's game, its processor time in ms.
run() {
  rm -f "$work/game/vuro.his" "$work/game"/signed*
  local command=(env -i PATH="$PATH" HOME="$work/game" VURO_VIDEO=headless VURO_INPUT="$replay" "$@" "$game")
  if [ "$have_perf" = 1 ]; then
    (cd "$work/game" && perf stat -x, -e task-clock -o "$work/task-clock" "${command[@]}" > /dev/null 2>&1) || true
    awk -F, '/task-clock/ { printf "%.3f\n", $1 }' "$work/task-clock"
  else
    local times
    times=$({ time (cd "$work/game" && "${command[@]}" > /dev/null 2>&1 || true); } 2>&1)
    echo "$times" | awk '{ printf "%.3f\n", ($1 + $2) * 1000 }'
  fi
  sha256sum < "$work/game/vuro.his" > "$work/digest"
}

run > /dev/null
cp "$work/digest" "$work/expected"
: > "$work/without"
: > "$work/with"
for _ in $(seq "$runs"); do
  run >> "$work/without"
  cmp -s "$work/digest" "$work/expected" || { echo "without pictures: the hiscore file differs" >&2; exit 1; }
  run VURO_SIGNATURE_SHOTS=signed >> "$work/with"
  cmp -s "$work/digest" "$work/expected" || { echo "with pictures: the hiscore file differs" >&2; exit 1; }
  [ -s "$work/game/signed-1.png" ] || { echo "with pictures: no signed-1.png" >&2; exit 1; }
done
median() { sort -n "$1" | awk '{ v[NR] = $1 } END { printf "%.1f ms (%.1f-%.1f)", v[int((NR + 1) / 2)], v[1], v[NR] }'; }
echo "without pictures: $(median "$work/without")"
echo "with pictures:    $(median "$work/with")"
echo "pictures: $(find "$work/game" -name 'signed-*.png' | wc -l), $(stat -c %s "$work/game/signed-1.png") bytes the first"
