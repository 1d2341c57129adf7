#!/usr/bin/env bash
# DOSBox's CPU under the same private Xvfb as measure.sh, running a
# stand-in workload of our own (sprites.asm: eight sprites animated in
# mode 13h at the retrace's 70 Hz), to set the window's figures beside an
# emulator's. DOSBox runs with its own default settings, in a fresh home.
# Needs the Debian packages dosbox and nasm (neither is needed by ./test).
# Usage: tests/window/measure_dosbox.sh [SECONDS]   (default 20)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
seconds="${1:-20}"
work="$(mktemp -d)"
dosbox="" xvfb=""
finish() {
  if [ -n "$dosbox" ]; then kill "$dosbox" 2>/dev/null; wait "$dosbox" 2>/dev/null; fi
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; fi
  rm -rf "$work"
}
trap finish EXIT

mkdir "$work/c" "$work/home"
nasm -f bin "$root/tests/window/sprites.asm" -o "$work/c/SPRITES.COM"
g++ -O2 "$root/tests/window/present_rate.cpp" -o "$work/present_rate" -lX11 -l:libXdamage.so.1

Xvfb -displayfd 4 -screen 0 1280x1024x24 -nolisten tcp 4> "$work/display" 2> "$work/xvfb.log" &
xvfb=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$work/display")"

HOME="$work/home" dosbox -c "mount c $work/c" -c "c:" -c "SPRITES.COM" > "$work/dosbox.out" 2>&1 &
dosbox=$!
window=$(timeout 30 xdotool search --sync --pid "$dosbox" --name 'DOSBox' | head -1)
sleep 3  # past its start, the program animating

cpu() { awk '{print $14 + $15}' "/proc/$dosbox/stat"; }
hz=$(getconf CLK_TCK)
echo "load: $(uptime)"
before=$(cpu); sleep "$seconds"; after=$(cpu)
awk -v t=$((after - before)) -v hz="$hz" -v s="$seconds" \
  'BEGIN { printf "DOSBox, sprites.com animating: %.1f%% of one core\n", 100 * t / (hz * s) }'
echo "DOSBox, sprites.com animating: $("$work/present_rate" "$window" 10)"
echo "load: $(uptime)"
