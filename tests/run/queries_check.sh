#!/usr/bin/env bash
# BIN WORK [SHOTS]: the queries another process sends the running program,
# from outside: Vantry.exe starts through the run command's steps (with its
# demo peer 40002 "Иван") in a fresh run folder WORK; the checker, in the
# same prefix, asks the four WM_COPYDATA queries (the online list holds
# 40002 "Иван"), sends malformed ones (the program keeps answering), and
# opens the about box with the main window's system-menu command; a
# screenshot of the box goes to SHOTS (default WORK).
set -uo pipefail
bin=$1; work=$2; shots=${3:-$2}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../scripts/run-lib.sh"
rm -rf "$work"
RUN_BIN=$bin
RUN_DIR=$work
RUN_DEMO_PEERS=1
RUN_PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
finish() { run_stop >/dev/null 2>&1; }
trap finish EXIT
run_start >/dev/null || { echo "queries_check: the run command's start failed"; exit 1; }
mkdir -p "$shots"

rc=0
phase() {
  (cd "$bin" && VANTRY_TEST_TIMEOUT=200 bash "$here/../harness/wine-run.sh" test_run_window_check.exe \
     --gtest_color=no --gtest_filter="$1") || { echo "queries_check: phase $1 failed"; rc=1; return 1; }
}
shot() {
  command -v import >/dev/null || return 0
  import -window root "$shots/$1.png" 2>/dev/null && echo "queries_check: screenshot $shots/$1.png"
}

# The peer is online at the stand-in before the program logs in.
for _ in $(seq 100); do [ "$(run_events "login $RUN_PEER_UID status ")" -gt 0 ] && break; sleep 0.1; done
run_program & program=$!
phase Queries.TheFourQueriesAreAnsweredWithTheOnlineContactIvan
phase Queries.MalformedRequestsAreIgnoredAndTheNextQueryIsStillAnswered
phase Queries.TheSystemMenusAboutItemShowsTheAboutBox && shot about-box
phase Queries.TheAboutBoxClosesWithOk
phase Conversation.TheProgramEndsCleanlyWithItsWindowsOpen
for _ in $(seq 150); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$program" 2>/dev/null; then
  echo "queries_check: Vantry.exe still runs"; rc=1; kill "$program"
else
  wait "$program"; code=$?
  echo "queries_check: the program returned $code"; [ "$code" -eq 0 ] || rc=1
fi
exit $rc
