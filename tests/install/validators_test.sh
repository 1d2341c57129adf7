#!/usr/bin/env bash
# Every installed file for the desktop passes its ecosystem's validator,
# and the names that tie them together agree.
. "$(dirname "$0")/common.sh"

prefix="$scratch/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
id=org.vurotaplimo.VuroTaplimo
desktop="$prefix/share/applications/$id.desktop"
metainfo="$prefix/share/metainfo/$id.metainfo.xml"
page="$prefix/share/man/man6/vuro-taplimo.6"

check "desktop-file-validate" desktop-file-validate "$desktop"
check "appstreamcli validate" appstreamcli validate --no-net "$metainfo"
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
check "the manual page renders without warnings: $warnings" [ -z "$warnings" ]
for section in NAME SYNOPSIS OPTIONS KEYS SETTINGS FILES 'EXIT STATUS'; do
  check "the manual page has $section" grep -q "^\.SH \"*$section" "$page"
done

# By its full path (this prefix has a space, so it is quoted).
check "the desktop entry starts the installed launcher" grep -qxF "Exec=\"$prefix/bin/vuro-taplimo\"" "$desktop"
check "the desktop entry names the icon" grep -qx "Icon=$id" "$desktop"
check "the metainfo launches the desktop entry" grep -q "<launchable type=\"desktop-id\">$id.desktop<" "$metainfo"
check "the metainfo has release 1.0 beta" grep -q '<release version="1.0~beta"' "$metainfo"
check "the metainfo has a screenshot" grep -q '<screenshot type="default">' "$metainfo"
check "the metainfo has a content rating" grep -q '<content_rating type="oars-1.1">' "$metainfo"

for size in 16 32 48 64 128 256; do
  icon="$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png"
  check "icon ${size}x${size} is there" [ -f "$icon" ]
  [ -f "$icon" ] || continue
  check "icon ${size}x${size} is a ${size}x${size} PNG with alpha" \
    grep -q "PNG image data, $size x $size, 8-bit/color RGBA" <<<"$(file -b "$icon")"
  # Drawn: neither empty nor one flat colour.
  check "icon ${size}x${size} shows something" [ "$(identify -format '%k' "$icon")" -gt 8 ]
done
finish
