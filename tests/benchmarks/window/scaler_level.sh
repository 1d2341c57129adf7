#!/usr/bin/env bash
# The window's CPU drawing of a played level (scaler_level.cpp), for each
# SOURCE-TREE given, by the same program built against each tree's scaler:
# the frames are the headless capture of tests/e2e/replays/level-one-clear.replay
# made by BUILD-DIR/vuro. In turns, ROUNDS rounds, at 960x720 and 1920x1080.
# Needs giflib's headers (libgif-dev), as the tests do.
# Usage: tests/benchmarks/window/scaler_level.sh BUILD-DIR ROUNDS SOURCE-TREE...
set -euo pipefail
root="$(cd "$(dirname "$0")/../../.." && pwd)"
build="$(cd "$1" && pwd)"
rounds="$2"
shift 2
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

mkdir "$work/run"
cp "$build"/data/* "$work/run/"
(cd "$work/run" && VURO_VIDEO=headless VURO_INPUT="$root/tests/e2e/replays/level-one-clear.replay" \
  VURO_CAPTURE=run.gif "$build/vuro" > /dev/null 2>&1)
n=0
for tree in "$@"; do
  tree="$(cd "$tree" && pwd)"
  g++ -std=c++20 -O3 -DNDEBUG -I"$tree" -I"$root" -o "$work/bench$n" "$root/tests/benchmarks/window/scaler_level.cpp" \
    "$tree/platform/sdl/frame_scaler.cpp" "$tree/platform/machine/video/changed_region.cpp" -lgif
  n=$((n + 1))
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
for round in $(seq "$rounds"); do
  n=0
  for tree in "$@"; do
    for size in "960 720" "1920 1080"; do
      # shellcheck disable=SC2086
      echo "round $round, $tree: $("$work/bench$n" "$work/run/run.gif" $size)"
    done
    n=$((n + 1))
  done
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
