#!/usr/bin/env bash
# Processor time of the game's side of a verification: the headless replay
# of a recorded 81-s game (level 1 played out with no input, 5 s at the
# table, Esc, Quit), run directly as the board's verifier runs it, in
# a folder holding only the data files. BEFORE-BUILD's vuro, NOW-BUILD's
# vuro and NOW-BUILD's vuro-headless run in turns, RUNS rounds; the medians
# (and the spread) of perf's task clock, or of user + system time where perf
# cannot count. Each run's output and files must equal the first's. Then,
# where perf can sample, the share of the poll path and of the curves'
# trigonometry in a profile of ten runs of each program.
# Usage: tests/benchmarks/verification_cpu.sh BEFORE-BUILD NOW-BUILD [RUNS]   (RUNS 31)
set -euo pipefail
before="$(cd "$1" && pwd)"
now="$(cd "$2" && pwd)"
runs="${3:-31}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

programs=("$before/vuro" "$now/vuro" "$now/vuro-headless")
labels=("before: vuro" "now: vuro" "now: vuro-headless")
for program in "${programs[@]}"; do [ -x "$program" ] || { echo "no $program" >&2; exit 2; }; done

mkdir "$work/game"
cp "$now"/data/* "$work/game/"
printf 'key enter\nwait 1000\nkey enter\nwait 78600\npress esc\nwait 500\nrelease esc\nwait 500\nkey up\nkey enter\n' > "$work/play.txt"
(cd "$work/game" && VURO_VIDEO=headless VURO_CLOCK='1998-03-05 12:00:00' VURO_INPUT="$work/play.txt" \
  VURO_RECORD="$work/game.replay" "$now/vuro-headless" > /dev/null)
rm -f "$work/game/vuro.his" "$work/game/vuro001.sav" "$work/game/vuro.log"
seconds=$(awk '/^wait/ { s += $2 } END { printf "%.1f", s / 1000 }' "$work/game.replay")

if perf stat -x, -e task-clock -o /dev/null true 2> /dev/null; then have_perf=1; else have_perf=0; fi
TIMEFORMAT='%3U %3S'
# replay PROGRAM [PREFIX...]: one verification's run, its output kept.
replay() {
  rm -f "$work/game/vuro.his" "$work/game/vuro001.sav" "$work/game/vuro.log"
  (cd "$work/game" && env -i PATH="$PATH" HOME="$work/game" VURO_VIDEO=headless VURO_INPUT="$work/game.replay" \
    "${@:2}" "$1" > "$work/out" 2>&1)
  cat "$work/out" "$work/game/vuro.his" "$work/game/vuro001.sav" | sha256sum | cut -d' ' -f1 > "$work/digest"
}
cpu_ms() {
  if [ "$have_perf" = 1 ]; then
    replay "$1" perf stat -x, -e task-clock -o "$work/task-clock"
    awk -F, '/task-clock/ { printf "%.3f\n", $1 }' "$work/task-clock"
  else
    local times
    times=$({ time replay "$1"; } 2>&1)
    echo "$times" | awk '{ printf "%.3f\n", ($1 + $2) * 1000 }'
  fi
}

replay "${programs[0]}"
cp "$work/digest" "$work/expected"
for i in "${!programs[@]}"; do : > "$work/ms.$i"; done
for _ in $(seq "$runs"); do
  for i in "${!programs[@]}"; do
    cpu_ms "${programs[$i]}" >> "$work/ms.$i"
    cmp -s "$work/digest" "$work/expected" || { echo "${labels[$i]}: the replay's output differs" >&2; exit 1; }
  done
done

echo "a verification of a recorded ${seconds}-s game, run directly; CPU time, median (min-max) of $runs:"
for i in "${!programs[@]}"; do
  sort -n "$work/ms.$i" | awk -v l="${labels[$i]}" '{ v[NR] = $1 } END {
    printf "  %-20s %6.1f ms (%.1f-%.1f)\n", l, v[int((NR + 1) / 2)], v[1], v[NR] }'
done
echo "  load: $(cut -d' ' -f1-3 /proc/loadavg)"

# The poll path (port 60h and the clock under it) and the curves'
# trigonometry, in per cent of all samples of ten runs.
if perf record -q -o /dev/null true 2> /dev/null; then
  echo "profile, ten runs each (perf record -F 20000 -e cpu-clock), per cent of the samples:"
  for i in "${!programs[@]}"; do
    : > "$work/samples.$i"
    for n in $(seq 10); do
      replay "${programs[$i]}" perf record -q -F 20000 -e cpu-clock -o "$work/perf.data"
      perf report -i "$work/perf.data" --no-children --sort symbol --stdio 2> /dev/null |
        awk '/%/ && !/^#/ { sub("%", "", $1); print }' >> "$work/samples.$i"
    done
    awk -v l="${labels[$i]}" '
      { share = $1; $1 = ""; $2 = "" }
      /Poll|ReadScanCode|EnterOperation|SetNow|Peek|ShowHiscores|machine::Now\(\)/ { polls += share }
      /exacttrig|__sin|__cos/ { trig += share }
      END { printf "  %-20s poll path %5.1f %%, curves trigonometry %4.1f %%\n", l, polls / 10, trig / 10 }' "$work/samples.$i"
  done
fi
