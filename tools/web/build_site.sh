#!/usr/bin/env bash
# Builds the browser site into build-web/site/ with Debian's emscripten and
# the project's own emscripten config; the data files come from a native
# build's data/ (built here when missing).
#   tools/web/build_site.sh [NATIVE_BUILD] [-DVURO_WERROR=ON ...]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$root"
native="${1:-build}"
shift || true
jobs=${VURO_JOBS:-$(nproc)}
if [ ! -f "$native/CMakeCache.txt" ]; then
  cmake -S . -B "$native" -DVURO_TESTS=OFF
fi
# The data files, and the icons of the installable page.
cmake --build "$native" -j "$jobs" --target assets icons
export EM_CONFIG="$root/tools/web/emscripten_config.py"
# Configured once for these data files, or again for settings given: the
# build configures again by itself when a CMakeLists.txt changed.
if [ $# -gt 0 ] || ! grep -qxF "VURO_HOST_DATA_DIR:PATH=$root/$native/data" build-web/CMakeCache.txt 2>/dev/null; then
  emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=Release -DVURO_HOST_DATA_DIR="$root/$native/data" "$@" >/dev/null
fi
cmake --build build-web -j "$jobs"
