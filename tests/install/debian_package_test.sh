#!/usr/bin/env bash
# cpack's Debian packages, the game's and the server's: their fields, their
# files, lintian with nothing to say, and their commands run from the
# packages unpacked into a scratch root.
. "$(dirname "$0")/common.sh"

(cd "$scratch" && cpack --config "$build/CPackConfig.cmake" -B "$scratch/package" >"$scratch/cpack.log" 2>&1) ||
  { cat "$scratch/cpack.log"; fail "cpack"; finish; }
debs=("$scratch"/package/vuro-taplimo_*.deb)
deb=${debs[0]}
check "cpack made one .deb of the game" [ ${#debs[@]} -eq 1 -a -f "$deb" ]
boards=("$scratch"/package/vuro-board_*.deb)
board_deb=${boards[0]}
check "cpack made one .deb of the server" [ ${#boards[@]} -eq 1 -a -f "$board_deb" ]

check "section games" [ "$(dpkg-deb -f "$deb" Section)" = games ]
check "version 1.0~beta" [ "$(dpkg-deb -f "$deb" Version)" = '1.0~beta' ]
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libsdl2-2.0-0 libpng16-16 libstdc++6; do
  check "the dependencies computed from the program name $library: $depends" grep -q "$library (>=" <<<"$depends"
done
# libcurl is loaded only once a board is set, so the program does not
# link it and the package names it.
check "the package depends on libcurl4: $depends" grep -q "libcurl4 (>= 7.85" <<<"$depends"
check "the package depends on libsodium23: $depends" grep -q "libsodium23" <<<"$depends"
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/libexec/vuro-taplimo/vuro >"$scratch/vuro.program"
needed=$(readelf -d "$scratch/vuro.program" 2>&1 || true)
check "the program links SDL2: $needed" grep -q "NEEDED.*libSDL2" <<<"$needed"
check "the program does not link libcurl" [ -z "$(grep 'NEEDED.*libcurl' <<<"$needed" || true)" ]
# The board's server runs the game without the window: no SDL.
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/libexec/vuro-taplimo/vuro-headless >"$scratch/vuro-headless.program"
needed=$(readelf -d "$scratch/vuro-headless.program" 2>&1 || true)
check "the headless program is a program: $needed" grep -q "NEEDED.*libc.so" <<<"$needed"
check "the headless program links no SDL: $needed" [ -z "$(grep 'NEEDED.*SDL' <<<"$needed" || true)" ]

listing=$(dpkg-deb -c "$deb")
for file in usr/games/vuro-taplimo usr/libexec/vuro-taplimo/vuro usr/libexec/vuro-taplimo/vuro-headless \
  usr/share/vuro-taplimo/data/face.mif \
  usr/share/applications/org.vurotaplimo.VuroTaplimo.desktop \
  usr/share/metainfo/org.vurotaplimo.VuroTaplimo.metainfo.xml \
  usr/share/icons/hicolor/16x16/apps/org.vurotaplimo.VuroTaplimo.png \
  usr/share/icons/hicolor/256x256/apps/org.vurotaplimo.VuroTaplimo.png \
  usr/share/man/man6/vuro-taplimo.6.gz usr/share/doc/vuro-taplimo/copyright \
  usr/share/doc/vuro-taplimo/changelog.gz; do
  check "the package holds $file" grep -q " \./$file\( ->.*\)\?$" <<<"$listing"
done
check "every file belongs to root" [ -z "$(awk '$2 != "root/root"' <<<"$listing")" ]
# A game's command is in /usr/games alone, as Debian wants of section games;
# the desktop entry starts it there.
check "no /usr/bin in the game's package" [ -z "$(grep ' \./usr/bin/' <<<"$listing" || true)" ]
entry=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/applications/org.vurotaplimo.VuroTaplimo.desktop)
check "the desktop entry starts /usr/games/vuro-taplimo: $entry" grep -qxF 'Exec="/usr/games/vuro-taplimo" --no-terminal' <<<"$entry"

# The server's package: beside the game of its release, its settings file
# a conffile, its unit and manual page.
check "the server's section is net" [ "$(dpkg-deb -f "$board_deb" Section)" = net ]
board_depends=$(dpkg-deb -f "$board_deb" Depends)
for library in "vuro-taplimo (= 1.0~beta)" "libsqlite3-0 (>=" "libpq5" "libc6 (>="; do
  check "the server depends on $library: $board_depends" grep -qF "$library" <<<"$board_depends"
done
board_listing=$(dpkg-deb -c "$board_deb")
for file in usr/bin/vuro-board etc/vuro-board.conf usr/lib/systemd/system/vuro-board.service \
  usr/share/man/man8/vuro-board.8.gz usr/share/doc/vuro-board/copyright usr/share/doc/vuro-board/changelog.gz \
  usr/share/doc/vuro-board/examples/nginx/vuro-board.conf; do
  check "the server's package holds $file" grep -q " \./$file$" <<<"$board_listing"
done
check "no /usr/etc in the server's package" [ -z "$(grep ' \./usr/etc' <<<"$board_listing" || true)" ]
check "every file of the server's belongs to root" [ -z "$(awk '$2 != "root/root"' <<<"$board_listing")" ]
dpkg-deb --ctrl-tarfile "$board_deb" | tar -xO ./conffiles >"$scratch/conffiles"
check "/etc/vuro-board.conf is a conffile: $(cat "$scratch/conffiles")" grep -qx /etc/vuro-board.conf "$scratch/conffiles"
unit=$(dpkg-deb --fsys-tarfile "$board_deb" | tar -xO ./usr/lib/systemd/system/vuro-board.service)
check "the unit starts /usr/bin/vuro-board" grep -qxF 'ExecStart="/usr/bin/vuro-board"' <<<"$unit"
printf '%s\n' "$unit" >"$scratch/vuro-board.service"
systemd-analyze security --offline=true "$scratch/vuro-board.service" >"$scratch/security.log" 2>&1 || true
exposure=$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p' "$scratch/security.log")
check "the packaged unit's exposure ${exposure:-?} is at most 4.0" awk -v e="${exposure:-99}" 'BEGIN { exit !(e <= 4.0) }'

# Lintian, its informational and pedantic tags too, reports nothing on
# either package.
check "lintian is installed" command -v lintian
lintian --display-info --pedantic --tag-display-limit 0 "$deb" "$board_deb" >"$scratch/lintian.log" 2>&1 || true
tags=$(grep -E '^[EWIP]: ' "$scratch/lintian.log" || true)
check "lintian reports nothing: $tags" [ -z "$tags" ]

# The copyright file in the machine-readable format, with the licence.
copyright=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/vuro-taplimo/copyright)
check "copyright: the machine-readable format" grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' <<<"$copyright"
check "copyright: the developers" grep -qx 'Copyright: 2026 the vuro taplimo! developers' <<<"$copyright"
check "copyright: the MIT (Expat) licence and its text" grep -qx 'License: Expat' <<<"$copyright"
check "copyright: the licence's text" grep -q '^ Permission is hereby granted, free of charge' <<<"$copyright"
check "copyright: no stand-in licence" bash -c '! grep -qi "all rights reserved" <<<"$1"' _ "$copyright"

root="$scratch/unpacked root"
dpkg -x "$deb" "$root"
dpkg -x "$board_deb" "$root"
check_plays "$root/usr/games/vuro-taplimo"
check "the unpacked launcher filled the game folder" cmp -s "$root/usr/share/vuro-taplimo/data/face.mif" "$(game_folder)/face.mif"
# The unpacked server takes the root's /etc/vuro-board.conf and its game
# (the one without the window).
status=0
env -u VURO_BOARD_CONFIG "$root/usr/bin/vuro-board" --check-config 2>"$scratch/err" || status=$?
check "the unpacked server's settings are good (status $status)" [ "$status" -eq 0 ]
check "it read the root's settings file: $(cat "$scratch/err")" \
  grep -qF "the settings are good ($root/etc/vuro-board.conf)" "$scratch/err"
rm "$root/usr/libexec/vuro-taplimo/vuro-headless"
status=0
timeout 60 "$root/usr/bin/vuro-board" --port 0 --database "$scratch/board.sqlite" 2>"$scratch/err" || status=$?
check "without the root's game: status 66 (was $status): $(cat "$scratch/err")" [ "$status" -eq 66 ]
check "the game it looked for is the root's" grep -qF "$root/usr/libexec/vuro-taplimo/vuro-headless" "$scratch/err"
finish
