#!/usr/bin/env bash
# cmake --install into a prefix with a space in its path; the launcher fills
# the game folder, keeps the player's files and passes the status through.
. "$(dirname "$0")/common.sh"

prefix="$scratch/pre fix"
cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/vuro-taplimo libexec/vuro-taplimo/vuro libexec/vuro-taplimo/vuro-headless share/man/man6/vuro-taplimo.6 \
  share/applications/org.vurotaplimo.VuroTaplimo.desktop \
  share/metainfo/org.vurotaplimo.VuroTaplimo.metainfo.xml; do
  check "installed: $file" [ -f "$prefix/$file" ]
done
check "the launcher may be run" [ -x "$prefix/bin/vuro-taplimo" ]
data="$prefix/share/vuro-taplimo/data"
data_files=(gun2.pcx tausta.pcx torus1.mif torus2.mif 'ao!.mif' lamp.mif question.mif face.mif orbit.mif duck.mif)
for name in "${data_files[@]}"; do
  check "installed data: $name" [ -f "$data/$name" ]
done

# The first run makes the game folder and fills it.
launcher="$prefix/bin/vuro-taplimo"
check_plays "$launcher"
folder=$(game_folder)
for name in "${data_files[@]}"; do
  check "copied into the game folder: $name" cmp -s "$data/$name" "$folder/$name"
done
check "the game wrote its hiscore file in the game folder" [ -f "$folder/vuro.his" ]

# The player's files stay, even when the prefix holds files of those names.
cp "$folder/vuro.his" "$scratch/his.before"
printf 'the log so far\r\n' >"$folder/vuro.log"
printf 'a savegame' >"$folder/vuro001.sav"
for name in vuro.his vuro.log vuro001.sav; do printf 'not the player'"'"'s' >"$data/$name"; done
# A copy older than the installed file is renewed; a newer one is the
# player's and stays; a file new in the prefix arrives.
printf 'stale' >"$folder/gun2.pcx"
touch -d '2000-01-01 00:00:00' "$folder/gun2.pcx"
touch -d '2000-01-01 00:00:00' "$data/lamp.mif"
touch -d '2001-01-01 00:00:00' "$folder/lamp.mif"
printf 'new data\n' >"$data/readme.txt"
check_plays "$launcher"
check "the hiscore file is kept byte for byte" cmp -s "$scratch/his.before" "$folder/vuro.his"
check "the log is the player's" grep -q 'the log so far' "$folder/vuro.log"
check "the savegame is the player's" [ "$(cat "$folder/vuro001.sav")" = 'a savegame' ]
check "an older copy is renewed" cmp -s "$data/gun2.pcx" "$folder/gun2.pcx"
check "a newer copy stays" [ "$(stat -c %Y "$folder/lamp.mif")" = "$(date -d '2001-01-01 00:00:00' +%s)" ]
check "a file new in the prefix arrives" cmp -s "$data/readme.txt" "$folder/readme.txt"
check "no scratch copies are left" [ -z "$(find "$folder" -name '.*.new')" ]
rm "$data"/vuro.his "$data"/vuro.log "$data"/vuro001.sav "$data/readme.txt"

# The program without the window (the board's verifier runs it)
# plays a recorded game as the windowed one does headless: the same output,
# status and files, byte for byte.
replay="$(cd "$(dirname "$0")/../e2e/replays" && pwd)/level-one-clear.replay"
for program in vuro vuro-headless; do
  mkdir "$scratch/$program"
  cp "$data"/*.pcx "$data"/*.mif "$scratch/$program/"
  program_status=0
  (cd "$scratch/$program" && env -u DISPLAY HOME="$scratch/$program" VURO_VIDEO=headless VURO_INPUT="$replay" \
    "$prefix/libexec/vuro-taplimo/$program" >"$scratch/$program.out" 2>&1) || program_status=$?
  echo "$program_status" >"$scratch/$program.status"
done
check "the replay plays out under vuro-headless: $(cat "$scratch/vuro-headless.out")" \
  grep -qF "$farewell" "$scratch/vuro-headless.out"
check "vuro-headless: the same status" cmp -s "$scratch/vuro.status" "$scratch/vuro-headless.status"
check "vuro-headless: the same output" cmp -s "$scratch/vuro.out" "$scratch/vuro-headless.out"
check "vuro-headless: the same files" diff -r "$scratch/vuro" "$scratch/vuro-headless"
no_window_status=0
(cd "$scratch/vuro-headless" && env -u VURO_VIDEO HOME="$scratch/vuro-headless" \
  "$prefix/libexec/vuro-taplimo/vuro-headless" >/dev/null 2>"$scratch/no-window.err") || no_window_status=$?
check "asked for a window, vuro-headless ends with status 69 (was $no_window_status)" [ "$no_window_status" -eq 69 ]
check "and says it has none: $(cat "$scratch/no-window.err")" grep -q 'has no window' "$scratch/no-window.err"

# Started through a link (a command folder of one's own), and by a path
# relative to where it is started, the launcher finds its prefix all the same.
ln -s "$launcher" "$scratch/linked launcher"
check_plays "$scratch/linked launcher"
check_plays "pre fix/bin/vuro-taplimo"  # run_launcher starts in $scratch

# XDG_DATA_HOME, when set, holds the game folder.
run_launcher env XDG_DATA_HOME="$scratch/data home" "$launcher"
check "XDG_DATA_HOME holds the game folder" [ -f "$scratch/data home/vuro-taplimo/face.mif" ]

# The game's status comes through: a bad setting, a failed start-up check,
# a bad settings-file line (a relative VURO_CONFIG still meaning what it
# meant where the launcher was started).
VURO_MACHINE=cpu=z80 run_launcher "$launcher"
check "a bad setting: status 64 (was $status)" [ "$status" -eq 64 ]
check "a bad setting is named" grep -q VURO_MACHINE "$scratch/err"
VURO_MACHINE=mouse=no run_launcher "$launcher"
check "no mouse: status 1 (was $status)" [ "$status" -eq 1 ]
printf '# mine\nscale = integer\nscale integer\n' >"$scratch/my settings.conf"
VURO_CONFIG="my settings.conf" run_launcher "$launcher"
check "a bad settings line: status 64 (was $status)" [ "$status" -eq 64 ]
check "the message names the file and line: $(cat "$scratch/err")" grep -qF "$scratch/my settings.conf:3:" "$scratch/err"
# The desktop entry's --no-terminal is the launcher's: the game's command
# line (recorded in a replay's header) does not see it.
VURO_RECORD="$scratch/desktop.replay" run_launcher "$launcher" --no-terminal -l
check "started as the desktop entry does: status 0 (was $status)" [ "$status" -eq 0 ]
check "the game got the switches after --no-terminal: $(grep '^# switches' "$scratch/desktop.replay")" \
  grep -qx '# switches -l' "$scratch/desktop.replay"
run_launcher "$launcher" -?
check "the usage text ends with status 0 (was $status)" [ "$status" -eq 0 ]
check "the arguments reach the game" grep -q '^usage : vuro' "$scratch/out"
finish
