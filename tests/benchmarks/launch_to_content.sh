#!/usr/bin/env bash
# Launch to first content as a player starts the game from the menu: the
# installed desktop entry's Exec, run as a desktop runs it (no shell), in
# installs side by side, and DOSBox starting to its prompt as the
# stand-in comparison, in turns under one private Xvfb. Each game folder is
# filled by a first launch before the rounds (a player's second start on).
# First content: tests/window/first_content.cpp (the first pixel that is not
# black in the window).
# Usage: tests/benchmarks/launch_to_content.sh ROUNDS PREFIX...
#   (PREFIX: where `cmake --install BUILD --prefix PREFIX` put a build)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
rounds="$1"
shift
# DOSBox is the comparison only, never run with anything of the game's.
command -v dosbox > /dev/null || { echo "the comparison needs DOSBox: apt-get install dosbox" >&2; exit 1; }
work="$(mktemp -d)"
xvfb="" running=""
finish() {
  [ -z "$running" ] || { kill -9 "$running" 2> /dev/null; wait "$running" 2> /dev/null; } || true
  [ -z "$xvfb" ] || { kill "$xvfb" 2> /dev/null; wait "$xvfb" 2> /dev/null; } || true
  rm -rf "$work"
}
trap finish EXIT

g++ -O2 "$root/tests/window/first_content.cpp" -o "$work/first_content" -lX11
Xvfb -displayfd 4 -screen 0 1280x1024x24 -nolisten tcp 4> "$work/display" 2> "$work/xvfb.log" &
xvfb=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$work/display")"

# The words of the entry's Exec, as its quoting rules read them (the
# install writes a quoted path and plain words).
exec_words() {
  local line
  line=$(grep -m1 '^Exec=' "$1"/share/applications/*.desktop)
  eval "words=(${line#Exec=})"
}

# Starts one subject with its own HOME: "dosbox" or an install's prefix.
start() {
  export HOME="$work/home-$2"
  mkdir -p "$HOME"
  if [ "$1" = dosbox ]; then
    dosbox > "$HOME/out" 2>&1 &
  else
    exec_words "$1"
    "${words[@]}" > "$HOME/out" 2>&1 &
  fi
  running=$!
}
stop() {
  # DOSBox takes SIGTERM as a window close it may ignore; the game ends on it.
  if [ "$1" = dosbox ]; then kill -9 "$running"; else kill "$running"; fi
  wait "$running" 2> /dev/null || true
  running=""
  # The X server frees what the program left (its window, its shared
  # memory) after it ends; the next start would share the CPU with that.
  sleep 0.25
}
title() { if [ "$1" = dosbox ]; then echo 'DOSBox*'; else echo 'vuro taplimo!'; fi; }

subjects=("$@" dosbox)
# One start each first: the game folders and DOSBox's settings file made.
for i in "${!subjects[@]}"; do
  launch=$(date +%s%N)
  start "${subjects[$i]}" "$i"
  "$work/first_content" "$launch" "$(title "${subjects[$i]}")" > /dev/null
  stop "${subjects[$i]}"
done

echo "load: $(uptime)"
for round in $(seq "$rounds"); do
  # In turns, the order rotated each round.
  for k in "${!subjects[@]}"; do
    i=$(((k + round) % ${#subjects[@]}))
    launch=$(date +%s%N)
    start "${subjects[$i]}" "$i"
    shown=$("$work/first_content" "$launch" "$(title "${subjects[$i]}")" | awk '{print $(NF-1)}')
    stop "${subjects[$i]}"
    echo "$shown" >> "$work/times-$i"
  done
done
echo "load: $(uptime)"

# Median and quartiles of each, and the median against DOSBox's.
stats() { sort -n "$1" | awk '{ v[NR] = $1 } END { printf "%.1f %.1f %.1f", v[int((NR + 1) / 2)], v[int((NR + 3) / 4)], v[int((3 * NR + 1) / 4)] }'; }
dosbox_median=$(stats "$work/times-$((${#subjects[@]} - 1))" | cut -d' ' -f1)
for i in "${!subjects[@]}"; do
  read -r median low high <<< "$(stats "$work/times-$i")"
  printf '%-40s median %7.1f ms (quartiles %.1f-%.1f), %.2fx DOSBox\n' "${subjects[$i]}" "$median" "$low" "$high" \
    "$(awk -v a="$median" -v b="$dosbox_median" 'BEGIN { print a / b }')"
done
