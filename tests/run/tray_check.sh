#!/usr/bin/env bash
# BIN WORK [SHOTS]: the program's tray icon with the run command's demo peer
# 40002 "Иван", from outside: Vantry.exe starts through the run command's
# steps in a fresh run folder WORK; the checker's phases, in the same
# prefix, find the icon (the shell holds it, Wine's notification area shows
# the online picture), open the tray menu with a right click, turn busy from
# the tray menu (the peer sees it, the icon shows the busy picture), hide the
# main window and bring it back with a left click, let the peer send a text
# (the icon blinks), open it with a left click (the compose window shows it)
# and exit (the icon is gone). A screenshot of each step goes to SHOTS
# (default WORK).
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
run_start >/dev/null || { echo "tray_check: the run command's start failed"; exit 1; }
mkdir -p "$shots"
export VANTRY_PEER_LOG=$(run_wpath "$RUN_PEER_DIR/peer.log")
export VANTRY_PEER_CONTROL=$(run_wpath "$RUN_PEER_DIR/control")

rc=0
phase() {
  (cd "$bin" && VANTRY_TEST_TIMEOUT=200 bash "$here/../harness/wine-run.sh" test_run_window_check.exe \
     --gtest_color=no --gtest_filter="Tray.$1") || { echo "tray_check: phase $1 failed"; rc=1; return 1; }
}
shot() {
  command -v import >/dev/null || return 0
  import -window root "$shots/$1.png" 2>/dev/null && echo "tray_check: screenshot $shots/$1.png"
}

for _ in $(seq 100); do [ "$(run_events "login $RUN_PEER_UID status ")" -gt 0 ] && break; sleep 0.1; done
run_program & program=$!
phase TheIconIsThereWithTheOnlinePicture; shot tray-online
# The menu's picture is taken while the phase holds it open.
rm -f "$work/menu.now" "$work/menu.now.done"
export VANTRY_SHOT_NOW=$(run_wpath "$work/menu.now")
phase ARightClickOnTheIconOpensTheTrayMenu & menu=$!
for _ in $(seq 600); do [ -e "$work/menu.now" ] && break; kill -0 "$menu" 2>/dev/null || break; sleep 0.1; done
[ -e "$work/menu.now" ] && shot tray-menu
touch "$work/menu.now.done"
wait "$menu" || rc=1
unset VANTRY_SHOT_NOW
phase TurningBusyFromTheTrayShowsTheBusyPicture; shot tray-busy
phase ALeftClickOnTheIconBringsBackTheHiddenMainWindow; shot tray-restored
phase AWaitingTextBlinksOnTheIcon; shot tray-blinking
phase ALeftClickOpensTheWaitingTextInTheComposeWindow; shot tray-compose
phase TheExitRemovesTheIconAndEndsTheProgram
for _ in $(seq 150); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$program" 2>/dev/null; then
  echo "tray_check: Vantry.exe still runs"; rc=1; kill "$program"
else
  wait "$program"; code=$?
  echo "tray_check: the program returned $code"; [ "$code" -eq 0 ] || rc=1
fi
exit $rc
