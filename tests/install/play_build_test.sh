#!/usr/bin/env bash
# ./play's "nothing changed" on a small tree of its own: what makes it
# build again (a file changed or removed, the build's cache, a build that
# failed or was still running) and what does not (the build folders,
# node's modules). Usage: play_build_test.sh BUILD (the build is not used).
. "$(dirname "$0")/common.sh"
. "$(dirname "$0")/../../tools/play_build.sh"

tree="$scratch/tree"
mkdir -p "$tree/game" "$tree/build" "$tree/build-web" "$tree/tests/web/node_modules/puppeteer"
cd "$tree"
for file in CMakeLists.txt game/a.cpp game/b.cpp build/CMakeCache.txt build/vuro build-web/vuro.js \
  tests/web/node_modules/puppeteer/index.js; do
  echo "$file" > "$file"
done
now=$(date +%s)
# Everything from before the last build, whose mark is 50 s old.
aged() { find . -exec touch -h -d "@$((now - 100))" {} +; touch -d "@$((now - 50))" build/.played; }
later() { touch -d "@$((now - 10))" "$@"; }
stamp=build/.played

! unchanged_since "$stamp" || fail "no mark yet, and nothing to build"
aged
if [ /var/lib/dpkg/status -nt "$stamp" ]; then
  echo "a Debian package changed in the last 50 s: nothing to tell here"
  exit 0
fi
unchanged_since "$stamp" || fail "an unchanged tree is built again"
later build/vuro build-web/vuro.js tests/web/node_modules/puppeteer/index.js
unchanged_since "$stamp" || fail "the build's own output, or node's modules, made it build again"
later game/a.cpp
! unchanged_since "$stamp" || fail "a changed source is not built"
aged
rm game/b.cpp
! unchanged_since "$stamp" || fail "a removed source is not noticed"
aged
later build/CMakeCache.txt
! unchanged_since "$stamp" || fail "a cache set anew is not built with"

# The mark is the time the build began; a failed build leaves the old one.
aged
edit_while_building() { touch -d "@$((now + 5))" game/a.cpp; }
build_stamped "$stamp" edit_while_building
! unchanged_since "$stamp" || fail "a file changed while the build ran is taken as built"
aged
build_stamped "$stamp" false && fail "a failed build returned success"
[ "$(stat -c %Y "$stamp")" -eq $((now - 50)) ] || fail "a failed build marked the tree as built"
build_stamped build-web/.played true || fail "a build that worked returned failure"
unchanged_since build-web/.played || fail "a tree just built is built again"
finish
