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

run_init() {
  : "${RUN_BIN:?}" "${RUN_DIR:?}"
  RUN_PORT=${RUN_PORT:-7001}
  RUN_PROGRAMS="$RUN_DIR/bin"
  RUN_DATA="$RUN_DIR/server-data"
  RUN_STATE="$RUN_DIR/.services"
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

run_report() {
  echo "run: server stand-in on 127.0.0.1:$RUN_PORT (pid $(run_server_pid)), user $RUN_UID \"$RUN_NICK\""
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
  run_init && run_prefix && run_screen && run_install && run_account && run_server && run_report
}

# The same for a client without an account (the registration wizard shows).
run_start_new() {
  run_init && run_prefix && run_screen && run_install && run_machine && run_server && run_report
}

# Vantry.exe in the foreground; its exit code is the function's.
run_program() {
  (cd "$RUN_PROGRAMS" && wine Vantry.exe </dev/null)
}

run_stop() {
  run_init
  local pid
  if pid=$(run_server_pid); then kill "$pid" 2>/dev/null; fi
  rm -f "$RUN_DATA/server.pid"
  bash "$RUN_LIB_ROOT/tests/harness/services.sh" stop
  rm -f "$RUN_STATE/run-display"
}
