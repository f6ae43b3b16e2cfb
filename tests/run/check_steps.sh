# The steps the outside checks of the run command's program share; sourced
# by a check that has set bin, work and shots. check_start NAME [new] starts
# the stand-in, the demo peer 40002 and Vantry.exe as the run command does
# (with "new" as "run.sh new" does: a client without an account), in a
# fresh run folder; phase runs one case of test_run_window_check.exe (of
# CHECK_EXE when set) in the program's prefix (CHECK_SUITE, when set,
# prefixes the case's name); shot keeps a screenshot; shot_asks_start
# answers the screenshots a phase asks for (VANTRY_SHOT_DIR) until
# shot_asks_stop; check_end waits for the program to end and gives the
# check's exit code.
# A check of more clients than the demo account's program makes them
# with check_client between check_prepare and check_launch (the two halves
# of check_start), starts each with check_client_program and runs its
# phases with phase_at.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/../../scripts/run-lib.sh"
rc=0

check_start() {
  check_prepare "$@"
  check_launch
}

# Everything of check_start before the program.
check_prepare() {
  check_name=$1
  rm -rf "$work"
  RUN_BIN=$bin
  RUN_DIR=$work
  RUN_DEMO_PEERS=1
  RUN_PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
  trap 'run_stop >/dev/null 2>&1' EXIT
  if [ "${2:-}" = new ]; then run_start_new >/dev/null; else run_start >/dev/null; fi ||
    { echo "$check_name: the run command's start failed"; exit 1; }
  mkdir -p "$shots"
  export VANTRY_PEER_LOG=$(run_wpath "$RUN_PEER_DIR/peer.log")
  export VANTRY_PEER_CONTROL=$(run_wpath "$RUN_PEER_DIR/control")
  # The peer is online at the stand-in before the program logs in.
  for _ in $(seq 100); do [ "$(run_events "login $RUN_PEER_UID status ")" -gt 0 ] && break; sleep 0.1; done
}

check_launch() {
  run_program & program=$!
}

# check_client DIR UID NICK [ADDUSER-OPTION]...: one more client, with a
# prefix and program folder of its own in DIR and the user UID at the
# stand-in (the options as adduser takes them, e.g. --contact 40001); the
# demo account's local database then takes its contacts again, with their
# keys. Before check_launch: the database is the program's while it runs.
check_client() {
  local dir=$1 uid=$2 nick=$3 f wdata
  shift 3
  mkdir -p "$dir/bin"
  for f in "$RUN_BIN"/*.dll "$RUN_BIN/Vantry.exe" "$RUN_BIN/vantry_server.exe"; do cp -u -p "$f" "$dir/bin/" || return 1; done
  wdata=$(run_wpath "$RUN_DATA")
  WINEPREFIX="$dir/wineprefix" bash "$here/../harness/prefix.sh" >/dev/null &&
    (cd "$dir/bin" && WINEPREFIX="$dir/wineprefix" wine vantry_server.exe adduser --data "$wdata" --uid "$uid" --nick "$nick" \
       "$@" --client-registry --port "$RUN_PORT" </dev/null >>"$RUN_DATA/clients.out" 2>&1) &&
    (cd "$RUN_PROGRAMS" && wine vantry_server.exe contacts --data "$wdata" --uid "$RUN_UID" --group "$RUN_PEER_UID" "$RUN_PEER_GROUP" \
       --client-registry </dev/null >>"$RUN_DATA/clients.out" 2>&1) || {
    echo "$check_name: the client $uid could not be made:"; cat "$RUN_DATA/clients.out"; return 1; }
}

# check_client_program DIR: Vantry.exe in the client's prefix and program
# folder, in the background; its pid in client_program.
check_client_program() {
  cp -u -p "$bin/Vantry.exe" "$1/bin/"
  (cd "$1/bin" && WINEPREFIX="$1/wineprefix" exec wine Vantry.exe </dev/null >"$1/vantry.out" 2>&1) &
  client_program=$!
}

# phase_at DIR UID CASE: a phase in the prefix of the client in DIR (the
# run folder: the demo account's), against the program whose main window
# is titled with its account's UID.
phase_at() {
  local case=${CHECK_SUITE:+$CHECK_SUITE.}$3
  (cd "$bin" && WINEPREFIX="$1/wineprefix" VANTRY_MAIN_TITLE=$2 VANTRY_TEST_TIMEOUT=200 \
     bash "$here/../harness/wine-run.sh" "${CHECK_EXE:-test_run_window_check.exe}" --gtest_color=no --gtest_filter="$case") ||
    { echo "$check_name: phase $3 ($2) failed"; rc=1; return 1; }
}

phase() {
  phase_at "$RUN_DIR" "${VANTRY_MAIN_TITLE:-$RUN_UID}" "$1"
}

shot() {
  command -v import >/dev/null || return 0
  import -window root "$shots/$1.png" 2>/dev/null && echo "$check_name: screenshot $shots/$1.png"
}

# The screenshots asked for in the folder $asks so far, each answered.
take_asked_shots() {
  local f n
  for f in "$asks"/*.now; do
    [ -e "$f" ] || continue
    n=$(basename "$f" .now); rm -f "$f"; shot "$n"; touch "$asks/$n.done"
  done
}

shots_on_ask() {
  while [ -d "$asks" ]; do take_asked_shots; sleep 0.2; done
}

shot_asks_start() {
  asks="$work/shot-asks"; mkdir -p "$asks"
  export VANTRY_SHOT_DIR=$(run_wpath "$asks")
  shots_on_ask & asker=$!
  trap 'kill $asker 2>/dev/null; run_stop >/dev/null 2>&1' EXIT
}

shot_asks_stop() { rm -rf "$asks"; wait "$asker" 2>/dev/null; }

# check_end [PID]: the demo account's program, or the one of PID.
check_end() {
  local pid=${1:-$program}
  for _ in $(seq 150); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    echo "$check_name: Vantry.exe still runs"; rc=1; kill "$pid"
  else
    wait "$pid"; local code=$?
    echo "$check_name: the program returned $code"; [ "$code" -eq 0 ] || rc=1
  fi
}
