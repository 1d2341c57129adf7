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
# Whole, network checks included, unless the build names addresses a
# release publishes (they need not be reachable from here).
if grep -q '<url \|<screenshot' "$metainfo"; then
  check "appstreamcli validate --no-net" appstreamcli validate --no-net "$metainfo"
else
  check "appstreamcli validate" appstreamcli validate "$metainfo"
fi
# The release form: the home page and the screenshot a release sets.
source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
release="$scratch/release.metainfo.xml"
cmake -DVURO_HOMEPAGE=https://example.org/vuro -DVURO_SCREENSHOT_URL=https://example.org/vuro/window.png \
  -DTEMPLATE="$source_dir/packaging/$id.metainfo.xml.in" -DOUTPUT="$release" -P "$source_dir/packaging/write_metainfo.cmake"
check "the release form names the home page" grep -q '<url type="homepage">https://example.org/vuro</url>' "$release"
check "the release form has the screenshot" grep -q '<screenshot type="default">' "$release"
check "the release form's screenshot is the one set" grep -q '>https://example.org/vuro/window.png</image>' "$release"
check "the release form validates (no network)" appstreamcli validate --no-net "$release"
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
check "the manual page renders without warnings: $warnings" [ -z "$warnings" ]
for section in NAME SYNOPSIS OPTIONS KEYS SETTINGS FILES 'EXIT STATUS'; do
  check "the manual page has $section" grep -q "^\.SH \"*$section" "$page"
done

# By its full path (this prefix has a space, so it is quoted), telling it
# there is no terminal.
check "the desktop entry starts the installed launcher" grep -qxF "Exec=\"$prefix/bin/vuro-taplimo\" --no-terminal" "$desktop"
# Docks match the window (its X11 class, its Wayland app ID) to the entry.
check "the desktop entry names the window's class" grep -qx "StartupWMClass=$id" "$desktop"
check "the desktop entry names the icon" grep -qx "Icon=$id" "$desktop"
check "the metainfo launches the desktop entry" grep -q "<launchable type=\"desktop-id\">$id.desktop<" "$metainfo"
check "the metainfo has release 1.0 beta" grep -q '<release version="1.0~beta"' "$metainfo"
check "the metainfo has a content rating" grep -q '<content_rating type="oars-1.1">' "$metainfo"
check "the metainfo's licence is MIT" grep -q '<project_license>MIT</project_license>' "$metainfo"
in_block() {  # in_block ELEMENT CONTROL: the control is listed in that element
  sed -n "/<$1>/,/<\/$1>/p" "$metainfo" | grep -q "<control>$2</control>"
}
check "the metainfo recommends the mouse" in_block recommends pointing
check "the metainfo recommends the keyboard" in_block recommends keyboard
check "the metainfo supports the gamepad" in_block supports gamepad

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
