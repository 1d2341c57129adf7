#!/usr/bin/env bash
# CPU time of a replay watched in the window at 1x and at 16x: the
# window's process and every copy of the watched run (platform/watch), over
# SECONDS of real time each, on a virtual display (Xvfb). The replay is
# the seek benchmark's: seven games of a shot a second.
# Usage: tests/benchmarks/watch_cpu.sh [BUILD-DIR] [SECONDS]   (build, 10)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
seconds="${2:-10}"
work="$(mktemp -d)"
cp "$build"/data/* "$work/"
{
  printf 'key enter\nwait 2000\n'
  for game in 0 1 2 3 4 5 6; do
    printf 'key enter\n'
    for ((i = 0; i < 1800; ++i)); do
      if ((i % 40 < 20)); then printf 'wait 50\nmove 3 1\n'; else printf 'wait 50\nmove 3 -1\n'; fi
      if ((i % 20 == 0)); then printf 'click\n'; fi
    done
    printf 'type B%d\nkey enter\nwait 4000\nkey esc\nwait 2000\n' "$game"
  done
} > "$work/ten-minutes.txt"
Xvfb :87 -screen 0 1280x1024x24 -nolisten tcp > /dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2> /dev/null; rm -rf "$work"' EXIT
sleep 1
ticks() {  # the CPU ticks of $1 and of every copy it started
  local total=0 p t
  for p in "$1" $(pgrep -f '^/proc/self/exe' || true); do
    t=$(awk '{print $14 + $15}' "/proc/$p/stat" 2> /dev/null || echo 0)
    total=$((total + t))
  done
  echo "$total"
}
for keys in "" "bracketright bracketright bracketright bracketright"; do
  (cd "$work" && DISPLAY=:87 SDL_VIDEODRIVER=x11 VURO_CLOCK="1998-03-05 12:00:00" \
     VURO_INPUT="$work/ten-minutes.txt" exec "$build/vuro" -l > /dev/null 2>&1) &
  vuro=$!
  sleep 2
  window=$(DISPLAY=:87 xdotool search --name 'vuro taplimo' | head -1)
  [ -n "$keys" ] && DISPLAY=:87 xdotool key --window "$window" $keys
  sleep 1
  before=$(ticks "$vuro")
  sleep "$seconds"
  after=$(ticks "$vuro")
  echo "$(DISPLAY=:87 xdotool getwindowname "$window"): $(( (after - before) * 1000 / $(getconf CLK_TCK) )) ms of CPU in $seconds s"
  kill -TERM "$vuro"
  wait "$vuro" 2> /dev/null || true
done
