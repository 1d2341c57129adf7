#!/usr/bin/env bash
# How long ./play takes to reach the game on a tree that did not change:
# `./play -?` (the game's usage text, no window) and `./play web` until its
# server first answers, each RUNS times after one run that builds what is
# needed. Prints each run's wall time and the median.
# Usage: tests/benchmarks/play_start.sh [RUNS] [web]
#   (web: the browser build as well, which needs emscripten)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$root"
runs="${1:-11}"
now_ms() { date +%s%3N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

./play -? > /dev/null
times=()
for _ in $(seq "$runs"); do
  start=$(now_ms)
  ./play -? > /dev/null
  times+=($(($(now_ms) - start)))
done
echo "./play -?:  ${times[*]} ms; median $(printf '%s\n' "${times[@]}" | median) ms"

[ "${2:-}" = web ] || exit 0
port=$((20000 + RANDOM % 20000))
# Until the server answers; then it is stopped.
serve_once() {
  VURO_WEB_PORT=$port ./play web > /dev/null 2>&1 &
  local server=$!
  until curl -sf -o /dev/null "http://127.0.0.1:$port/"; do
    kill -0 "$server" 2> /dev/null || { echo "./play web ended before it served" >&2; exit 1; }
    sleep 0.01
  done
  kill "$server"
  wait "$server" 2> /dev/null || true
}
serve_once
times=()
for _ in $(seq "$runs"); do
  start=$(now_ms)
  serve_once
  times+=($(($(now_ms) - start)))
done
echo "./play web: ${times[*]} ms; median $(printf '%s\n' "${times[@]}" | median) ms"
