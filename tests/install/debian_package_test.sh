#!/usr/bin/env bash
# cpack's Debian package: its fields, its files, lintian without errors,
# and its launcher run from the package unpacked into a scratch root.
. "$(dirname "$0")/common.sh"

(cd "$scratch" && cpack --config "$build/CPackConfig.cmake" -B "$scratch/package" >"$scratch/cpack.log" 2>&1) ||
  { cat "$scratch/cpack.log"; fail "cpack"; finish; }
debs=("$scratch"/package/vuro-taplimo_*.deb)
deb=${debs[0]}
check "cpack made one .deb" [ ${#debs[@]} -eq 1 -a -f "$deb" ]

check "section games" [ "$(dpkg-deb -f "$deb" Section)" = games ]
check "version 1.0~beta" [ "$(dpkg-deb -f "$deb" Version)" = '1.0~beta' ]
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libsdl2-2.0-0 libpng16-16 libstdc++6; do
  check "the dependencies computed from the program name $library: $depends" grep -q "$library (>=" <<<"$depends"
done
# libcurl is loaded only once a world table is set, so the program does not
# link it and the package names it.
check "the package depends on libcurl4: $depends" grep -q "libcurl4 (>= 7.85" <<<"$depends"
check "the package depends on libsodium23: $depends" grep -q "libsodium23" <<<"$depends"
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/libexec/vuro-taplimo/vuro >"$scratch/vuro.program"
needed=$(readelf -d "$scratch/vuro.program" 2>&1 || true)
check "the program links SDL2: $needed" grep -q "NEEDED.*libSDL2" <<<"$needed"
check "the program does not link libcurl" [ -z "$(grep 'NEEDED.*libcurl' <<<"$needed" || true)" ]

listing=$(dpkg-deb -c "$deb")
for file in usr/games/vuro-taplimo usr/bin/vuro-taplimo usr/libexec/vuro-taplimo/vuro usr/share/vuro-taplimo/data/face.mif \
  usr/share/applications/org.vurotaplimo.VuroTaplimo.desktop \
  usr/share/metainfo/org.vurotaplimo.VuroTaplimo.metainfo.xml \
  usr/share/icons/hicolor/16x16/apps/org.vurotaplimo.VuroTaplimo.png \
  usr/share/icons/hicolor/256x256/apps/org.vurotaplimo.VuroTaplimo.png \
  usr/share/man/man6/vuro-taplimo.6.gz usr/share/doc/vuro-taplimo/copyright \
  usr/share/doc/vuro-taplimo/changelog.gz; do
  check "the package holds $file" grep -q " \./$file\( ->.*\)\?$" <<<"$listing"
done
check "every file belongs to root" [ -z "$(awk '$2 != "root/root"' <<<"$listing")" ]

# Lintian, its informational and pedantic tags too, reports nothing but the
# /usr/bin link docs/packaging.md explains.
check "lintian is installed" command -v lintian
lintian --display-info --pedantic --tag-display-limit 0 "$deb" >"$scratch/lintian.log" 2>&1 || true
tags=$(grep -E '^[EWIP]: ' "$scratch/lintian.log" | grep -v '^W: vuro-taplimo: package-section-games-but-has-usr-bin$' || true)
check "lintian reports nothing else: $tags" [ -z "$tags" ]

# The copyright file in the machine-readable format, with the licence.
copyright=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/vuro-taplimo/copyright)
check "copyright: the machine-readable format" grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' <<<"$copyright"
check "copyright: the developers" grep -qx 'Copyright: 2026 the vuro taplimo! developers' <<<"$copyright"
check "copyright: the MIT (Expat) licence and its text" grep -qx 'License: Expat' <<<"$copyright"
check "copyright: the licence's text" grep -q '^ Permission is hereby granted, free of charge' <<<"$copyright"
check "copyright: no stand-in licence" bash -c '! grep -qi "all rights reserved" <<<"$1"' _ "$copyright"

root="$scratch/unpacked root"
dpkg -x "$deb" "$root"
check_plays "$root/usr/bin/vuro-taplimo"
check_plays "$root/usr/games/vuro-taplimo"
check "the unpacked launcher filled the game folder" cmp -s "$root/usr/share/vuro-taplimo/data/face.mif" "$(game_folder)/face.mif"
finish
