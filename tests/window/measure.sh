#!/usr/bin/env bash
# Measures the window under a private Xvfb: the time from the launch to
# the first content in the window, CPU time per second at the key prompt,
# at the menu and while level 1 plays, the frames presented a second while
# it plays, the time from a key press to the frame that shows it, and the
# most memory the process held resident. The machine's load is printed with the figures. Usage: tests/window/measure.sh [BUILD-DIR]   (default build)
# Extra environment (VURO_SCALE=..., SDL_RENDER_DRIVER=...) passes through.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
work="$(mktemp -d)"
vuro="" xvfb=""
finish() {
  if [ -n "$vuro" ]; then kill "$vuro" 2>/dev/null; wait "$vuro" 2>/dev/null; fi
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; fi
  rm -rf "$work"
}
trap finish EXIT

g++ -O2 "$root/tests/window/key_to_frame.cpp" -o "$work/key_to_frame" -lX11 -l:libXtst.so.6
g++ -O2 "$root/tests/window/present_rate.cpp" -o "$work/present_rate" -lX11 -l:libXdamage.so.1
g++ -O2 "$root/tests/window/first_content.cpp" -o "$work/first_content" -lX11

Xvfb -displayfd 4 -screen 0 1280x1024x24 -nolisten tcp 4> "$work/display" 2> "$work/xvfb.log" &
xvfb=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$work/display")"

cp "$build"/data/* "$work/"
cd "$work"
launch=$(date +%s%N)
"$build/vuro" > vuro.out 2> vuro.err &
vuro=$!
first=$("$work/first_content" "$launch" 'vuro taplimo!')
window=$(timeout 30 xdotool search --sync --name '^vuro taplimo!$' | head -1)
xdotool windowfocus --sync "$window"
until grep -q 'press a key to proceed' vuro.out; do sleep 0.1; done

# Whole process, and the program's own thread alone (the game and the
# emulated PC; the rest is the window thread and the renderer's threads).
cpu() { awk '{print $14 + $15}' "/proc/$vuro/stat"; }
cpu_kernel() { awk '{print $15}' "/proc/$vuro/stat"; }
cpu_main() { awk '{print $14 + $15}' "/proc/$vuro/task/$vuro/stat"; }
per_second() {  # CPU % of one core over $1 seconds
  local before after main_before main_after kernel_before kernel_after hz
  hz=$(getconf CLK_TCK)
  before=$(cpu); main_before=$(cpu_main); kernel_before=$(cpu_kernel)
  sleep "$1"
  after=$(cpu); main_after=$(cpu_main); kernel_after=$(cpu_kernel)
  awk -v t=$((after - before)) -v m=$((main_after - main_before)) -v k=$((kernel_after - kernel_before)) \
    -v hz="$hz" -v s="$1" \
    'BEGIN { printf "%.1f%% of one core (program thread %.1f%%, in the kernel %.1f%%)", 100 * t / (hz * s),
             100 * m / (hz * s), 100 * k / (hz * s) }'
}
# System calls a second of each thread over $1 seconds (perf trace), and
# of the whole process a frame of the game's 70.
system_calls() {
  perf trace -s -p "$vuro" -- sleep "$1" 2>&1 | awk -v s="$1" '
    /^ .*\([0-9]+\), [0-9]+ events/ { thread = $2 }
    /^ +[a-z_0-9]+ +[0-9]+ / && thread != "" { calls[thread] += $2; total += $2 }
    END {
      for (t in calls) printf "%s %.0f/s; ", t, calls[t] / s
      printf "%.1f a frame of 70", total / s / 70
    }'
}

echo "load: $(uptime)"
echo "$first"
echo "key prompt (text mode, blinking cursor): $(per_second 10)"
xdotool key space
sleep 3
echo "menu waiting for a key: $(per_second 20)"
echo "menu, $("$work/key_to_frame" "$window" Down Up 2>/dev/null)"
xdotool key Return
sleep 2
echo "level 1 playing: $(per_second 20)"
echo "level 1 playing: $("$work/present_rate" "$window" 10)"
if command -v perf > /dev/null; then echo "level 1 playing, system calls: $(system_calls 5)"; fi
echo "max resident memory: $(awk '/^VmHWM/ {printf "%.1f MiB", $2 / 1024}' "/proc/$vuro/status")"
echo "load: $(uptime)"
xdotool key Escape
