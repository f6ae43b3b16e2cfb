#!/usr/bin/env bash
# BIN WORK: the history window of the program the run command starts, from
# outside. The run command's demo with its peers; the checker in the
# program's prefix opens the history with the tool button; the peer 40002's
# own client stops serving and sends three texts to the program (40001),
# which stores them and shows them in the open window; the checker reads
# the peer's texts back from the list.
set -uo pipefail
bin=$1; work=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../scripts/run-lib.sh"
rm -rf "$work"
RUN_BIN=$bin
RUN_DIR=$work
RUN_DEMO_PEERS=1
RUN_PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
finish() { run_stop >/dev/null 2>&1; }
trap finish EXIT
run_start >/dev/null || { echo "history_check: the run command's start failed"; exit 1; }
rc=0
# The peer's serving client gives its account over to the sending one.
serve=$(cat "$RUN_DATA/peer.pid" 2>/dev/null)
touch "$RUN_PEER_DIR/control/stop"
for _ in $(seq 300); do [ -n "$serve" ] && kill -0 "$serve" 2>/dev/null || break; sleep 0.1; done
run_program & program=$!
check() {
  (cd "$bin" && VANTRY_TEST_TIMEOUT=200 VANTRY_WINE_RERUN=0 bash "$here/../harness/wine-run.sh" test_run_window_check.exe \
     --gtest_color=no --gtest_filter="RunProgram.$1") || rc=1
}
check OpensItsHistoryWindowFromTheToolButton
out="$work/texts.txt"
(cd "$RUN_PEER_DIR/bin" && WINEPREFIX="$RUN_PEER_DIR/wineprefix" timeout 200 wine peer_client.exe text "$RUN_UID" \
   --out "$(run_wpath "$out")" --count 3 </dev/null >"$work/text.out" 2>&1)
echo "history_check: the peer's texts:"; cat "$out" 2>/dev/null
[ "$(grep -c 'status=0' "$out" 2>/dev/null)" = 3 ] || { echo "history_check: the peer's texts did not all go"; rc=1; }
# What the open window looked like with the texts in, kept beside the run's files.
if command -v import >/dev/null; then import -window root "$work/history.png" 2>/dev/null && echo "history_check: screenshot $work/history.png"; fi
check ShowsReceivedTextsInItsHistoryWindow
for _ in $(seq 300); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$program" 2>/dev/null; then
  echo "history_check: Vantry.exe still runs after the check"; rc=1; kill "$program"
else
  wait "$program"; code=$?
  echo "history_check: the program returned $code"; [ "$code" -eq 0 ] || rc=1
fi
exit $rc
