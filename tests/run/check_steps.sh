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
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/../../scripts/run-lib.sh"
rc=0

check_start() {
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
  run_program & program=$!
}

phase() {
  local case=${CHECK_SUITE:+$CHECK_SUITE.}$1
  (cd "$bin" && VANTRY_TEST_TIMEOUT=200 bash "$here/../harness/wine-run.sh" "${CHECK_EXE:-test_run_window_check.exe}" \
     --gtest_color=no --gtest_filter="$case") || { echo "$check_name: phase $1 failed"; rc=1; return 1; }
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

check_end() {
  for _ in $(seq 150); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$program" 2>/dev/null; then
    echo "$check_name: Vantry.exe still runs"; rc=1; kill "$program"
  else
    wait "$program"; local code=$?
    echo "$check_name: the program returned $code"; [ "$code" -eq 0 ] || rc=1
  fi
}
