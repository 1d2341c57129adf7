#!/usr/bin/env bash
# Fails listing the C++ files that clang-format (.clang-format) would change.
#   tools/check_format.sh          check the whole tree
#   tools/check_format.sh --fix    rewrite those files in place
#   tools/check_format.sh [--fix] FILE...   only these
set -euo pipefail
fix=0
if [ "${1:-}" = --fix ]; then
  fix=1
  shift
fi
root="$(cd "$(dirname "$0")/.." && pwd)"
# Names given from anywhere, as paths from the tree's top.
args=()
for file in "$@"; do args+=("$(realpath -m --relative-to="$root" "$file")"); done
set -- ${args[@]+"${args[@]}"}
cd "$root"
format=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$format" ]; then
  echo "check_format: clang-format is missing (Debian: apt-get install clang-format)" >&2
  exit 2
fi
if [ $# -gt 0 ]; then
  files=("$@")
elif git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
else
  mapfile -t files < <(find . -path ./build\* -prune -o \( -name '*.cpp' -o -name '*.h' \) -print | sed 's|^\./||' | sort)
fi
checked=()
for file in "${files[@]}"; do
  case "$file" in
    # The include policy's and the one-definition check's small trees.
    tests/include_policy_cases/* | tests/one_definition_cases/*) continue ;;
  esac
  if [ ! -f "$file" ]; then
    [ $# -eq 0 ] && continue  # listed by git, deleted meanwhile
    echo "check_format: $file: no such file" >&2
    exit 2
  fi
  checked+=("$file")
done
if [ ${#checked[@]} -eq 0 ]; then
  echo "check_format: no files to check"
  exit 0
fi
if [ $fix = 1 ]; then
  printf '%s\0' "${checked[@]}" | xargs -0 -r -n 20 -P "${VURO_JOBS:-4}" "$format" -i --style=file
  exit 0
fi
differ=$(printf '%s\0' "${checked[@]}" | xargs -0 -r -n 1 -P "${VURO_JOBS:-4}" sh -c \
  '"$0" --style=file "$1" | cmp -s - "$1" || echo "$1"' "$format" | sort)
if [ -n "$differ" ]; then
  echo "check_format: these files are not as .clang-format lays them out:"
  echo "$differ" | sed 's/^/  /'
  echo "check_format: tools/check_format.sh --fix rewrites them"
  exit 1
fi
echo "check_format: ${#checked[@]} files as .clang-format lays them out"
