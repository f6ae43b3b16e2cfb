#!/usr/bin/env bash
# BIN WORK [SHOTS]: the main window's menus against the run command's demo
# peer 40002 "Иван", from outside: Vantry.exe starts through the run
# command's steps in a fresh run folder WORK; the checker's phases, in the
# same prefix, open the main menu and close it, open the status menu and
# choose "Занят" (the peer sees the account busy), right-click the contact
# (his menu opens where clicked) and choose "&Сообщение" (his compose window
# opens). A screenshot of each open menu goes to SHOTS (default WORK).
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
run_start >/dev/null || { echo "menus_check: the run command's start failed"; exit 1; }
mkdir -p "$shots"
export VANTRY_PEER_LOG=$(run_wpath "$RUN_PEER_DIR/peer.log")
export VANTRY_PEER_CONTROL=$(run_wpath "$RUN_PEER_DIR/control")

rc=0
phase() {
  (cd "$bin" && VANTRY_TEST_TIMEOUT=200 bash "$here/../harness/wine-run.sh" test_run_window_check.exe \
     --gtest_color=no --gtest_filter="$1") || { echo "menus_check: phase $1 failed"; rc=1; return 1; }
}
shot() {
  command -v import >/dev/null || return 0
  import -window root "$shots/$1.png" 2>/dev/null && echo "menus_check: screenshot $shots/$1.png"
}

# The peer is online at the stand-in before the program logs in.
for _ in $(seq 100); do [ "$(run_events "login $RUN_PEER_UID status ")" -gt 0 ] && break; sleep 0.1; done
run_program & program=$!
# The tree with the peer online first: the program is logged in.
phase Presence.ThePeerSeesTheProgramOnline
phase Menus.TheMainMenuOpensUnderItsButton && shot main-menu
phase Menus.EscapeClosesTheOpenMenu
phase Menus.TheStatusMenuOpensUnderItsButton && shot status-menu
phase Menus.BusyFromTheStatusMenuReachesThePeer
phase Menus.ARightClickOnTheContactOpensHisMenuThere && shot context-menu
phase Menus.TheMessageItemOpensHisComposeWindow && shot context-menu-compose
phase Conversation.TheProgramEndsCleanlyWithItsWindowsOpen
for _ in $(seq 150); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$program" 2>/dev/null; then
  echo "menus_check: Vantry.exe still runs"; rc=1; kill "$program"
else
  wait "$program"; code=$?
  echo "menus_check: the program returned $code"; [ "$code" -eq 0 ] || rc=1
fi
echo "--- the peer's log"; iconv -f cp1251 -t utf-8 "$RUN_PEER_DIR/peer.log" 2>/dev/null | grep -a "view status" | cut -c1-200
exit $rc
