# Shared by the install tests: a scratch folder whose path has a space,
# failing checks, and runs of an installed launcher, headless, with HOME and
# the XDG folders inside the scratch folder.
set -euo pipefail

build=$(cd "$1" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vuro install.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0
# Only what a test sets reaches the game.
unset XDG_DATA_HOME XDG_CONFIG_HOME VURO_CONFIG VURO_MACHINE VURO_INPUT

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  "$@" || fail "$what"
}

finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "all checks passed"
}

# Enter at the key prompt; at the menu, up to QUIT and Enter.
printf 'key enter\nwait 3000\nkey up\nkey enter\n' >"$scratch/quit.txt"
farewell='tnx for playing vuro taplimo! 1.0 beta'

# run_launcher LAUNCHER [ARG...]: runs it from $scratch with HOME in the
# scratch folder; stdout in $scratch/out, stderr in $scratch/err, status in
# $status. Extra settings come from the caller's environment.
run_launcher() {
  local launcher=$1
  shift
  mkdir -p "$scratch/home dir"
  status=0
  (cd "$scratch" && env HOME="$scratch/home dir" \
    VURO_VIDEO=headless VURO_CLOCK="1998-03-05 12:00:00" VURO_INPUT="${VURO_INPUT:-quit.txt}" \
    "$launcher" "$@" >"$scratch/out" 2>"$scratch/err") || status=$?
}
game_folder() { echo "$scratch/home dir/.local/share/vuro-taplimo"; }

# check_plays LAUNCHER: the game runs through to its farewell line.
check_plays() {
  run_launcher "$1"
  check "$1 ends with status 0 (was $status: $(cat "$scratch/err"))" [ "$status" -eq 0 ]
  check "$1 ends with the farewell line" grep -qF "$farewell" "$scratch/out"
}
