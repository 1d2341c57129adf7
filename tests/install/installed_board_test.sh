#!/usr/bin/env bash
# vuro-board installed beside the game (cmake --install into a prefix with a
# space in its path): it finds the installed game, data and settings file by
# itself, verifies with them, and its systemd unit passes systemd's checks.
. "$(dirname "$0")/common.sh"
unset VURO_BOARD_CONFIG VURO_BOARD_DATABASE VURO_BOARD_PORT

prefix="$scratch/pre fix"
cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/vuro-board share/man/man8/vuro-board.8 etc/vuro-board.conf lib/systemd/system/vuro-board.service \
  libexec/vuro-taplimo/vuro share/vuro-taplimo/data/face.mif share/doc/vuro-board/examples/nginx/vuro-board.conf; do
  check "installed: $file" [ -f "$prefix/$file" ]
done
board="$prefix/bin/vuro-board"
# The nginx front parses as shipped, in an http block as conf.d/ has it.
if [ -x /usr/sbin/nginx ]; then
  mkdir -p "$scratch/nginx"
  printf 'pid "%s/nginx.pid";\nevents {}\nhttp {\n  include "%s";\n}\n' "$scratch/nginx" \
    "$prefix/share/doc/vuro-board/examples/nginx/vuro-board.conf" >"$scratch/nginx/nginx.conf"
  check "nginx -t takes the installed front: $(/usr/sbin/nginx -t -p "$scratch/nginx" -c "$scratch/nginx/nginx.conf" \
    -e "$scratch/nginx/error.log" 2>&1)" \
    /usr/sbin/nginx -t -q -p "$scratch/nginx" -c "$scratch/nginx/nginx.conf" -e "$scratch/nginx/error.log"
fi
check "vuro-board --version" [ "$("$board" --version)" = "vuro-board 1.0~beta" ]

# The prefix's settings file is the default one, and good as shipped.
status=0
"$board" --check-config 2>"$scratch/err" || status=$?
check "the shipped settings file is good (status $status)" [ "$status" -eq 0 ]
check "--check-config read the prefix's file: $(cat "$scratch/err")" \
  grep -qF "the settings are good ($prefix/etc/vuro-board.conf)" "$scratch/err"
cp "$prefix/etc/vuro-board.conf" "$scratch/conf.shipped"
printf 'port = 8771\nverifers = 2\nwork\n' >>"$prefix/etc/vuro-board.conf"
status=0
"$board" --check-config 2>"$scratch/err" || status=$?
check "a bad line in the prefix's file: status 64 (was $status)" [ "$status" -eq 64 ]
lines=$(wc -l <"$scratch/conf.shipped")
check "each bad line is named with its number: $(cat "$scratch/err")" \
  grep -qF "$prefix/etc/vuro-board.conf:$((lines + 2)): unknown setting 'verifers' (verifiers?)" "$scratch/err"
check "the line without '=' too" grep -qF "$prefix/etc/vuro-board.conf:$((lines + 3)): 'work' is not NAME = value" \
  "$scratch/err"
cp "$scratch/conf.shipped" "$prefix/etc/vuro-board.conf"

# It looks for the data in the prefix, not in the build folder.
mv "$prefix/share/vuro-taplimo/data/face.mif" "$scratch/face.mif"
status=0
timeout 60 "$board" --port 0 --database "$scratch/board.sqlite" 2>"$scratch/err" || status=$?
check "without the installed data: status 66 (was $status)" [ "$status" -eq 66 ]
check "the missing file is the prefix's: $(cat "$scratch/err")" \
  grep -qF "$prefix/share/vuro-taplimo/data/face.mif" "$scratch/err"
mv "$scratch/face.mif" "$prefix/share/vuro-taplimo/data/face.mif"

# Served, it verifies with the installed game: a replay that signs nothing
# is answered 422 for that, not as a fault of the server. Its scratch
# folders go where they go by default ($TMPDIR), in a folder of the test's:
# in the shared /tmp another server's start may clear them.
TMPDIR="$scratch" "$board" --port 0 --port-file "$scratch/port" --database "$scratch/board.sqlite" --rate-exempt-loopback \
  2>"$scratch/board.log" &
server=$!
for _ in $(seq 400); do
  [ -s "$scratch/port" ] || ! kill -0 "$server" 2>/dev/null && break
  sleep 0.05
done
if [ -s "$scratch/port" ]; then
  port=$(cat "$scratch/port")
  answer=$(curl -s -w '%{http_code}' -H 'Content-Type: text/plain' \
    --data-binary $'# vuro replay 1\n# clock 1998-03-05 12:00:00\n' "http://127.0.0.1:$port/api/entries")
  check "the installed game replayed it: $answer" [ "$answer" = $'{"error":"the replay signs no entry"}\n422' ]
else
  fail "the installed vuro-board did not start: $(cat "$scratch/board.log")"
fi
kill "$server" 2>/dev/null
wait "$server" || true

# The unit: systemd's own check, and its sandbox rated at most OK.
unit="$prefix/lib/systemd/system/vuro-board.service"
check "the unit starts the installed command" grep -qxF "ExecStart=\"$board\"" "$unit"
if MANPATH="$prefix/share/man" systemd-analyze verify "$unit" >"$scratch/verify.log" 2>&1; then :; else
  fail "systemd-analyze verify: $(cat "$scratch/verify.log")"
fi
systemd-analyze security --offline=true "$unit" >"$scratch/security.log" 2>&1 || true
exposure=$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p' "$scratch/security.log")
check "systemd-analyze security rated it: $(tail -1 "$scratch/security.log")" [ -n "$exposure" ]
check "exposure $exposure is at most 4.0 (OK)" awk -v e="${exposure:-99}" 'BEGIN { exit !(e <= 4.0) }'
finish
