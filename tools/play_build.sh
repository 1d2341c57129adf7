# What ./play builds, and when: sourced from the tree's top folder.

# True when nothing the build reads changed since STAMP: no file of the
# tree (the build folders, git and node's modules aside) and no Debian
# package (dpkg's status) is newer, and the build's cache was not set anew.
# The build tools would find the same, only slower.
unchanged_since() {
  local stamp="$1"
  [ -f "$stamp" ] && [ ! /var/lib/dpkg/status -nt "$stamp" ] && [ ! build/CMakeCache.txt -nt "$stamp" ] &&
    [ -z "$(find . -mindepth 1 \( -path ./build -o -path './build-*' -o -path ./.git -o -path '*/node_modules' \) \
      -prune -o -newer "$stamp" -print -quit)" ]
}
# Runs a build, then marks STAMP with the time the build began: a file
# changed while it ran is newer, and is built next time. A build that
# fails marks nothing (called after ||, errexit does not stop it).
build_stamped() {
  local stamp="$1"
  shift
  mkdir -p "$(dirname "$stamp")"
  touch "$stamp.new"
  "$@" || return
  mv -f "$stamp.new" "$stamp"
}
