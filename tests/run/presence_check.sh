#!/usr/bin/env bash
# BIN WORK: the main window's presence against the stand-in, from outside,
# with the run command's demo: 40001 with the contacts 40002 (group
# "Работа", a peer_client of its own prefix, online) and 40003 (offline).
# Vantry.exe starts through the run command's steps; a probe in the same
# prefix reads the contact tree from the program's memory (texts, uids,
# images, groups in the stored order) and times it from the launch; 40002
# turns busy; the stand-in is stopped (the connection text says it broke,
# every contact is offline), started again (the reconnect timer's own tick
# logs in again), stopped and started once more (a hurried tick); the exit
# logs out and ends the program with 0 and AUTO_ONLINE 1; a start without
# the stand-in says it cannot connect. The checker's phases run beside the
# program.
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
run_start >/dev/null || { echo "presence_check: the run command's start failed"; exit 1; }
export VANTRY_EVENTS=$(run_wpath "$RUN_DATA/events.log")
export VANTRY_PEER_LOG=$(run_wpath "$RUN_PEER_DIR/peer.log")
# The groups as the program's database keeps them, in its order.
VANTRY_GROUPS=$(python3 "$here/stored_groups.py" "$RUN_PROGRAMS") || {
  echo "presence_check: the stored groups cannot be read"; exit 1; }
export VANTRY_GROUPS
echo "presence_check: stored groups $VANTRY_GROUPS"

phase() {
  (cd "$bin" && VANTRY_TEST_TIMEOUT=200 bash "$here/../harness/wine-run.sh" test_run_window_check.exe \
     --gtest_color=no --gtest_filter="Presence.$1") || { echo "presence_check: phase $1 failed"; rc=1; return 1; }
}
wait_program() {
  for _ in $(seq 150); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$program" 2>/dev/null; then echo "presence_check: Vantry.exe still runs"; rc=1; kill "$program"; return; fi
  wait "$program"; local code=$?
  echo "presence_check: the program returned $code"; [ "$code" -eq 0 ] || rc=1
}
stop_server() { kill "$(run_server_pid)"; rm -f "$RUN_DATA/server.pid"; }
shot() {
  if command -v import >/dev/null; then import -window root "$work/$1.png" 2>/dev/null && echo "presence_check: screenshot $work/$1.png"; fi
}

rc=0
# The stand-in takes 40002 as online with its first packet after the login
# answer (the keep-alive the peer sends with it): from then on the
# program's login answer lists it.
for _ in $(seq 100); do [ "$(run_events "login $RUN_PEER_UID status ")" -gt 0 ] && break; sleep 0.1; done
[ "$(run_events "login $RUN_PEER_UID status ")" -gt 0 ] || { echo "presence_check: the stand-in did not take $RUN_PEER_UID online"; exit 1; }
# The probe runs before the program starts, so that it sees the tree fill.
export VANTRY_READY=$(run_wpath "$work/probe.ready") VANTRY_LAUNCH_FILE=$(run_wpath "$work/launch.ms")
phase TheTreeFillsWithTheContactsAndTheirPresence & probe=$!
for _ in $(seq 300); do [ -e "$work/probe.ready" ] && break; sleep 0.1; done
date +%s%3N > "$work/launch.ms"
run_program & program=$!
wait "$probe" || rc=1
phase ConnectsAtStartAndShowsNoConnectionText
phase ThePeerSeesTheProgramOnline
echo 4 > "$RUN_PEER_DIR/control/status"
phase ThePeerTurnsBusy
# What the window looked like online, kept beside the run's files.
shot online
stop_server
phase TheStoppedServerShowsTheBrokenConnection
phase TheStoppedServerTakesEveryContactOffline
run_server || { echo "presence_check: the stand-in did not start again"; rc=1; }
VANTRY_LOGINS=2 phase TheRealReconnectTimerLogsInAgain
stop_server
phase TheStoppedServerShowsTheBrokenConnection
run_server || { echo "presence_check: the stand-in did not start again"; rc=1; }
VANTRY_LOGINS=3 phase TheReconnectTimerLogsInAgain
phase ExitLogsOutAndEndsTheProgram
wait_program
auto=$(wine reg query 'HKCU\Software\Orvane\Vantry' /v AUTO_ONLINE 2>/dev/null | tr -d '\r' | awk '/AUTO_ONLINE/ {print $3}')
echo "presence_check: AUTO_ONLINE=$auto"
[ "$auto" = "0x1" ] || { echo "presence_check: AUTO_ONLINE is not 1"; rc=1; }

# Without the stand-in.
stop_server
run_program & program=$!
phase WithoutTheServerItSaysItCannotConnect
wait_program
echo "--- events.log"; cat "$RUN_DATA/events.log" 2>/dev/null
echo "--- 40002's peer.log"; cat "$RUN_PEER_DIR/peer.log" 2>/dev/null
# A check that failed on a crashed wineserver runs once more in a new run folder.
if [ "$rc" -ne 0 ] && run_wine_crashed && [ -z "${VANTRY_RUN_CHECK_AGAIN:-}" ]; then
  echo "presence_check: a wineserver of the run crashed during the check; running it again" >&2
  finish; trap - EXIT
  VANTRY_RUN_CHECK_AGAIN=1 exec bash "$0" "$@"
fi
exit $rc
