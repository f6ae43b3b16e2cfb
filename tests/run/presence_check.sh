#!/usr/bin/env bash
# BIN WORK: the main window's presence against the stand-in, from outside:
# Vantry.exe starts through the run command's steps and connects; the
# stand-in is stopped (the connection text says it broke), started again
# (the reconnect timer logs in again), the exit logs out and ends the
# program with 0 and AUTO_ONLINE 1; a start without the stand-in says it
# cannot connect. The checker's phases run beside the program.
set -uo pipefail
bin=$1; work=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../scripts/run-lib.sh"
rm -rf "$work"
RUN_BIN=$bin
RUN_DIR=$work
RUN_PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
finish() { run_stop >/dev/null 2>&1; }
trap finish EXIT
run_start >/dev/null || { echo "presence_check: the run command's start failed"; exit 1; }
export VANTRY_EVENTS=$(run_wpath "$RUN_DATA/events.log")

phase() {
  (cd "$bin" && VANTRY_TEST_TIMEOUT=200 bash "$here/../harness/wine-run.sh" test_run_window_check.exe \
     --gtest_color=no --gtest_filter="Presence.$1") || { echo "presence_check: phase $1 failed"; rc=1; }
}
wait_program() {
  for _ in $(seq 150); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$program" 2>/dev/null; then echo "presence_check: Vantry.exe still runs"; rc=1; kill "$program"; return; fi
  wait "$program"; local code=$?
  echo "presence_check: the program returned $code"; [ "$code" -eq 0 ] || rc=1
}

rc=0
run_program & program=$!
phase ConnectsAtStartAndShowsNoConnectionText
# What the window looked like online, kept beside the run's files.
if command -v import >/dev/null; then import -window root "$work/online.png" 2>/dev/null && echo "presence_check: screenshot $work/online.png"; fi
kill "$(run_server_pid)"; rm -f "$RUN_DATA/server.pid"
phase TheStoppedServerShowsTheBrokenConnection
run_server || { echo "presence_check: the stand-in did not start again"; rc=1; }
phase TheReconnectTimerLogsInAgain
phase ExitLogsOutAndEndsTheProgram
wait_program
auto=$(wine reg query 'HKCU\Software\Orvane\Vantry' /v AUTO_ONLINE 2>/dev/null | tr -d '\r' | awk '/AUTO_ONLINE/ {print $3}')
echo "presence_check: AUTO_ONLINE=$auto"
[ "$auto" = "0x1" ] || { echo "presence_check: AUTO_ONLINE is not 1"; rc=1; }

# Without the stand-in.
kill "$(run_server_pid)"; rm -f "$RUN_DATA/server.pid"
run_program & program=$!
phase WithoutTheServerItSaysItCannotConnect
wait_program
echo "--- events.log"; cat "$RUN_DATA/events.log" 2>/dev/null
exit $rc
