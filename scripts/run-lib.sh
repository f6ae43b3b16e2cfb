# Sourced: the steps of the run command, for scripts/run.sh and for the
# checks that start the program exactly as it does. Set before the calls:
#   RUN_BIN   the built programs and DLLs (build/bin)
#   RUN_DIR   the run's own folder: Wine prefix, program copy, server data, screen
#   RUN_PORT  the stand-in's port for a new account (later runs keep the account's)
# The program runs from its own copy in $RUN_DIR/bin because its local
# database lives beside the executable: the run's demo account then never
# meets the tests' accounts in build/bin.
RUN_LIB_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
RUN_UID=40001
RUN_NICK=demo
# The demo's contacts (run.sh sets RUN_DEMO_PEERS=1): 40002 is a client of
# its own in $RUN_DIR/peer, kept online by run_peer; 40003 never comes online.
RUN_PEER_UID=40002
RUN_OTHER_UID=40003
# 40002's group in the demo's list.
RUN_PEER_GROUP="Работа"

run_init() {
  : "${RUN_BIN:?}" "${RUN_DIR:?}"
  RUN_PORT=${RUN_PORT:-7001}
  RUN_PROGRAMS="$RUN_DIR/bin"
  RUN_DATA="$RUN_DIR/server-data"
  RUN_STATE="$RUN_DIR/.services"
  RUN_PEER_DIR="$RUN_DIR/peer"
  export WINEPREFIX="$RUN_DIR/wineprefix"
  mkdir -p "$RUN_DIR" "$RUN_PROGRAMS" "$RUN_DATA" "$RUN_STATE"
  . "$RUN_LIB_ROOT/tests/harness/wine-env.sh"
  . "$RUN_LIB_ROOT/tests/harness/wineserver-pid.sh"
}

run_prefix() {
  bash "$RUN_LIB_ROOT/tests/harness/prefix.sh" >/dev/null
}

# The screen comes before any Wine process of the run: Wine's desktop
# process takes the display of the first program that needs one and keeps
# it, so a wineserver of this prefix that started without this screen is
# ended first (with whatever it still runs).
run_screen() {
  # RUN_OWN_SCREEN: a screen of the run folder's own, whatever DISPLAY says
  # (an outside check's windows, foreground and input then meet no others).
  [ -n "${RUN_OWN_SCREEN:-}" ] && unset DISPLAY
  local used="$RUN_STATE/run-display" want=${DISPLAY:-}
  if [ -z "$want" ] && [ -s "$RUN_STATE/display" ]; then want=$(cat "$RUN_STATE/display"); fi
  if vantry_wineserver_pid >/dev/null; then
    local had=""
    [ -s "$used" ] && had=$(cat "$used")
    if [ -z "$had" ] || [ "$had" != "$want" ] || ! DISPLAY=$had xdpyinfo >/dev/null 2>&1; then
      wineserver -k 2>/dev/null; wineserver -w 2>/dev/null
    fi
  fi
  bash "$RUN_LIB_ROOT/tests/harness/services.sh" start >/dev/null || return 1
  export DISPLAY=$(cat "$RUN_STATE/display")
  echo "$DISPLAY" > "$used"
}

# A fresh copy when the build is newer.
run_install() {
  local f
  for f in "$RUN_BIN"/*.dll "$RUN_BIN/Vantry.exe" "$RUN_BIN/vantry_server.exe"; do
    [ -f "$f" ] || { echo "run: $f is missing" >&2; return 1; }
    cp -u -p "$f" "$RUN_PROGRAMS/"
  done
}

run_wpath() { winepath -w "$1" 2>/dev/null; }

# The stand-in's tool in the peer's prefix and program folder.
run_peer_tool() {
  (cd "$RUN_PEER_DIR/bin" && WINEPREFIX="$RUN_PEER_DIR/wineprefix" wine vantry_server.exe "$@" </dev/null \
     >>"$RUN_DATA/peers.out" 2>&1)
}

# The demo's two contacts, once: their users at the stand-in, 40002's
# account (and 40003's keys) in the peer's own prefix and, when the run has
# the demo account, 40002 in the group "Работа" of the demo's list and the
# demo in 40002's. A new client's run has the two users only: its account,
# made by the wizard, finds them with the search.
run_peers() {
  [ "${RUN_DEMO_PEERS:-0}" = 1 ] || return 0
  [ -f "$RUN_DATA/peers.uid" ] && return 0
  local f wdata
  mkdir -p "$RUN_PEER_DIR/bin" "$RUN_PEER_DIR/control"
  for f in "$RUN_BIN"/*.dll "$RUN_BIN/vantry_server.exe" "$RUN_BIN/peer_client.exe"; do
    [ -f "$f" ] || { echo "run: $f is missing" >&2; return 1; }
    cp -u -p "$f" "$RUN_PEER_DIR/bin/"
  done
  WINEPREFIX="$RUN_PEER_DIR/wineprefix" bash "$RUN_LIB_ROOT/tests/harness/prefix.sh" >/dev/null ||
    { echo "run: the demo peer's Wine prefix could not be made in $RUN_PEER_DIR" >&2; return 1; }
  wdata=$(run_wpath "$RUN_DATA")
  run_peer_tool adduser --data "$wdata" --uid "$RUN_OTHER_UID" --nick "Ольга" --client-registry --port "$RUN_PORT" &&
    run_peer_tool adduser --data "$wdata" --uid "$RUN_PEER_UID" --nick "Иван" --client-registry --port "$RUN_PORT" &&
    { [ ! -f "$RUN_DATA/demo.uid" ] || (cd "$RUN_PROGRAMS" && wine vantry_server.exe contacts --data "$wdata" --uid "$RUN_UID" --contact "$RUN_PEER_UID" \
       --contact "$RUN_OTHER_UID" --group "$RUN_PEER_UID" "$RUN_PEER_GROUP" --client-registry </dev/null >>"$RUN_DATA/peers.out" 2>&1); } &&
    run_peer_tool contacts --data "$wdata" --uid "$RUN_PEER_UID" --client-registry || {
    echo "run: the demo's contacts could not be made:" >&2; cat "$RUN_DATA/peers.out" >&2; return 1; }
  echo "$RUN_PEER_UID" > "$RUN_DATA/peers.uid"
}

run_peer_pid() {
  local pid
  pid=$(cat "$RUN_DATA/peer.pid" 2>/dev/null) || return 1
  [ -n "$pid" ] && tr '\0' ' ' < "/proc/$pid/cmdline" 2>/dev/null | grep -q 'peer_client\.exe' || return 1
  echo "$pid"
}

# 40002's own picture in his account folder (made by his client as it
# logs in), which he answers picture requests with; drawn once.
run_peer_picture() {
  local folder="$RUN_PEER_DIR/bin/$RUN_PEER_UID 127.0.0.1"
  [ -d "$folder" ] && [ ! -f "$folder/Picture.jpeg" ] || return 0
  "${VANTRY_PICTURE_PYTHON:-/usr/bin/python3}" "$RUN_LIB_ROOT/scripts/make_peer_picture.py" "$folder/Picture.jpeg" 2>/dev/null ||
    echo "run: the demo peer's picture could not be drawn (python3 with PIL)" >&2
}

# 40002 online in its own prefix, unless it runs already (for an hour at most).
run_peer() {
  [ "${RUN_DEMO_PEERS:-0}" = 1 ] && [ -f "$RUN_DATA/peers.uid" ] || return 0
  if run_peer_pid >/dev/null; then return 0; fi
  # A new log, so that the wait below sees this run's login, not the last one's.
  rm -f "$RUN_PEER_DIR/control"/* "$RUN_PEER_DIR/peer.log"
  mkdir -p "$RUN_PEER_DIR/received"
  (
    cd "$RUN_PEER_DIR/bin" || exit 1
    WINEPREFIX="$RUN_PEER_DIR/wineprefix" setsid wine peer_client.exe serve --log "$(run_wpath "$RUN_PEER_DIR/peer.log")" \
      --control "$(run_wpath "$RUN_PEER_DIR/control")" --receive "$(run_wpath "$RUN_PEER_DIR/received")" --limit 3600 >"$RUN_PEER_DIR/serve.out" 2>&1 </dev/null &
    echo $! > "$RUN_DATA/peer.pid"
  )
  local i
  for i in $(seq 300); do
    grep -q 'session online' "$RUN_PEER_DIR/peer.log" 2>/dev/null && { run_peer_picture; return 0; }
    sleep 0.1
  done
  echo "run: the demo peer $RUN_PEER_UID did not come online (see $RUN_PEER_DIR/peer.log)" >&2
}

# The demo account, once: the stand-in's user and, in this prefix, what the
# program's start-up needs for it (keys, server address, account flag, database).
run_account() {
  [ -f "$RUN_DATA/demo.uid" ] && return 0
  (cd "$RUN_PROGRAMS" && wine vantry_server.exe adduser --data "$(run_wpath "$RUN_DATA")" --uid "$RUN_UID" \
     --nick "$RUN_NICK" --client-registry --port "$RUN_PORT" </dev/null >"$RUN_DATA/adduser.out" 2>&1) || {
    echo "run: the demo account could not be made:" >&2; cat "$RUN_DATA/adduser.out" >&2; return 1; }
  echo "$RUN_PORT" > "$RUN_DATA/demo.port"
  echo "$RUN_UID" > "$RUN_DATA/demo.uid"
}

# A client without an account: in this prefix only the machine's server
# list (the stand-in's machine command writes Servers\NAME with the
# server's address, port and key), so that start-up shows the wizard.
run_machine() {
  [ -f "$RUN_DATA/machine.port" ] && return 0
  (cd "$RUN_PROGRAMS" && wine vantry_server.exe machine --data "$(run_wpath "$RUN_DATA")" --name "${RUN_SERVER_NAME:-local}" \
     --address 127.0.0.1 --port "$RUN_PORT" </dev/null >"$RUN_DATA/machine.out" 2>&1) || {
    echo "run: the server list could not be written:" >&2; cat "$RUN_DATA/machine.out" >&2; return 1; }
  echo "$RUN_PORT" > "$RUN_DATA/demo.port"
  echo "$RUN_PORT" > "$RUN_DATA/machine.port"
}

run_server_pid() {
  local pid
  pid=$(cat "$RUN_DATA/server.pid" 2>/dev/null) || return 1
  [ -n "$pid" ] && tr '\0' ' ' < "/proc/$pid/cmdline" 2>/dev/null | grep -q 'vantry_server\.exe' || return 1
  echo "$pid"
}

# The stand-in on the account's port, unless it runs already.
run_server() {
  RUN_PORT=$(cat "$RUN_DATA/demo.port")
  if run_server_pid >/dev/null; then return 0; fi
  rm -f "$RUN_DATA/server.port"
  local wdata
  wdata=$(run_wpath "$RUN_DATA")
  (
    cd "$RUN_PROGRAMS" || exit 1
    # RUN_SERVER_ARGS: more of the stand-in's options (--upgrade URL SIZE, --keepalive MS).
    # shellcheck disable=SC2086
    setsid wine vantry_server.exe --port "$RUN_PORT" --data "$wdata" ${RUN_SERVER_ARGS:-} >"$RUN_DATA/server.out" 2>&1 </dev/null &
    echo $! > "$RUN_DATA/server.pid"
  )
  local pid i
  pid=$(cat "$RUN_DATA/server.pid")
  for i in $(seq 200); do
    [ -s "$RUN_DATA/server.port" ] && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "run: the server stand-in did not start on 127.0.0.1:$RUN_PORT (see $RUN_DATA/server.out)" >&2
  cat "$RUN_DATA/server.out" >&2
  kill "$pid" 2>/dev/null
  rm -f "$RUN_DATA/server.pid"
  return 1
}

# run_events PATTERN [FILE]: how many lines of the stand-in's events.log hold
# the event PATTERN (an extended regex) from the event's start, after the
# line's tick stamp; user text in the log holds no blank, so a nick cannot
# make such a line.
run_events() {
  local c
  c=$(grep -cE "^[0-9]+ $1" "${2:-$RUN_DATA/events.log}" 2>/dev/null)
  echo "${c:-0}"
}

# run_report [new]: what runs; a new client has no account yet (the wizard makes one).
run_report() {
  if [ "${1:-}" = new ]; then
    echo "run: server stand-in on 127.0.0.1:$RUN_PORT (pid $(run_server_pid)); the client has no account: the wizard shows"
    if run_peer_pid >/dev/null; then
      echo "run: users to find with the search: $RUN_PEER_UID \"Иван\" (online, peer_client in $RUN_PEER_DIR, its log peer.log) and $RUN_OTHER_UID \"Ольга\""
    fi
  else
    echo "run: server stand-in on 127.0.0.1:$RUN_PORT (pid $(run_server_pid)), user $RUN_UID \"$RUN_NICK\""
  fi
  if [ "${1:-}" != new ] && run_peer_pid >/dev/null; then
    echo "run: demo contacts $RUN_PEER_UID (online, peer_client in $RUN_PEER_DIR, its log peer.log) and $RUN_OTHER_UID"
  fi
  echo "run: server data and its events.log in $RUN_DATA"
  echo "run: program in $RUN_PROGRAMS, Wine prefix $WINEPREFIX"
  if [ -f "$RUN_STATE/xvfb.pid" ]; then
    echo "run: virtual screen $DISPLAY; look at it with: DISPLAY=$DISPLAY import -window root shot.png"
  else
    echo "run: screen $DISPLAY"
  fi
  echo "run: stop the stand-in, Wine and the screen with: ${RUN_STOP_HINT:-run_stop (scripts/run-lib.sh)}"
}

# Everything before the program: prefix, screen, program copy, account, stand-in.
run_start() {
  run_init && run_prefix && run_screen && run_install && run_account && run_peers && run_server && run_peer && run_report
}

# The same for a client without an account (the registration wizard shows).
run_start_new() {
  run_init && run_prefix && run_screen && run_install && run_machine && run_peers && run_server && run_peer && run_report new
}

# run_keepalive_floor MS: the program of this prefix holds the server's
# keep-alive interval to at least MS instead of 10 s (checks that wait for
# keep-alives lower it; the stand-in's --keepalive gives the interval).
run_keepalive_floor() {
  wine reg add 'HKCU\Software\Orvane\Vantry' /v MinKeepAlive /t REG_DWORD /d "$1" /f >/dev/null 2>&1
}

# Vantry.exe in the foreground; its exit code is the function's.
# run_wine_crashed: a wineserver of the run (its prefix or the demo peer's)
# crashed since the run folder was made: Wine's fault, not the program's.
run_wine_crashed() {
  grep -qs "wineserver crashed" "$WINEPREFIX/.vantry-wineserver.log" "$RUN_PEER_DIR/wineprefix/.vantry-wineserver.log"
}

run_program() {
  (cd "$RUN_PROGRAMS" && wine Vantry.exe </dev/null)
}

# 40002 offline: his client takes the stop file (or is ended).
run_peer_stop() {
  local pid
  if pid=$(run_peer_pid); then
    touch "$RUN_PEER_DIR/control/stop"
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    # Gone already when it took the stop file: no failure (run.sh runs under set -e).
    kill "$pid" 2>/dev/null || true
  fi
  rm -f "$RUN_DATA/peer.pid"
}

run_stop() {
  run_init
  local pid
  run_peer_stop
  if [ -d "$RUN_PEER_DIR/wineprefix" ]; then WINEPREFIX="$RUN_PEER_DIR/wineprefix" wineserver -k 2>/dev/null || true; fi
  if pid=$(run_server_pid); then kill "$pid" 2>/dev/null || true; fi
  rm -f "$RUN_DATA/server.pid"
  bash "$RUN_LIB_ROOT/tests/harness/services.sh" stop
  rm -f "$RUN_STATE/run-display"
}
