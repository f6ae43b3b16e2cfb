#!/usr/bin/env bash
# CHECK BIN WORK: starts Vantry.exe through the run command's own steps
# (scripts/run-lib.sh) in a fresh run folder WORK, with the stand-in on a
# free port, and runs one case of the window checker in the same prefix
# beside it: "main" (the main dialog shows and the program ends cleanly)
# or "messages" (it outlives made-up completion messages).
set -uo pipefail
check=$1; bin=$2; work=$3
here=$(cd "$(dirname "$0")" && pwd)
case "$check" in
main) filter=RunProgram.ShowsItsMainDialogAndEndsCleanly ;;
messages) filter=RunProgram.OutlivesCompletionMessagesWithMadeUpPointers ;;
# Two starts: the first is moved and ends on WM_MAIN_EXIT, the second opens there.
placement) filter=RunProgram.SavesWhereItsMainWindowWasMoved; second=RunProgram.OpensWhereItsMainWindowWasLeft ;;
# Keep-alives every second (the program's floor lowered to it) bring a
# notice each: the shortest soak then still takes many.
upgrade) filter=RunProgram.TakesUpgradeNoticesQuietly keepalive=1000
  RUN_SERVER_ARGS="--upgrade http://updates.invalid/vantry-setup.exe 1234567 --keepalive $keepalive"
  export VANTRY_SOAK_SECONDS=${VANTRY_SOAK_SECONDS:-25} ;;
*) echo "usage: run_check.sh main|messages|placement|upgrade BIN WORK" >&2; exit 2 ;;
esac

. "$here/../../scripts/run-lib.sh"
rm -rf "$work"
RUN_BIN=$bin
RUN_DIR=$work
RUN_PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
finish() {
  run_stop >/dev/null 2>&1
}
trap finish EXIT
run_start || { echo "run_check: the run command's start failed"; exit 1; }
[ -n "${keepalive:-}" ] && run_keepalive_floor "$keepalive"
# The program writes its log only into a file that exists: the upgrade
# check counts the notices it took there.
[ "$check" = upgrade ] && : > "$RUN_PROGRAMS/Vantry.log"

# One start of the program with one case of the checker beside it.
# A wineserver that ends under the program (Wine's crash, not the
# program's: the program hangs without its server, and what the server had
# not written of the prefix's registry is lost) gets the whole check run once
# more in a new run folder, as wine-run.sh does for a test program alone.
check_once() {
  local server
  server=$(vantry_wineserver_pid)
  run_program &
  program=$!
  (cd "$bin" && VANTRY_TEST_TIMEOUT=200 VANTRY_WINE_RERUN=0 bash "$here/../harness/wine-run.sh" test_run_window_check.exe \
     --gtest_color=no --gtest_filter="$1")
  rc=$?
  if [ -n "$server" ] && ! kill -0 "$server" 2>/dev/null && [ -z "${VANTRY_RUN_CHECK_AGAIN:-}" ]; then
    echo "run_check: the wineserver ($server) ended during the check; running it again" >&2
    pkill -KILL -P "$program" 2>/dev/null; kill -KILL "$program" 2>/dev/null; wait "$program" 2>/dev/null
    finish; trap - EXIT
    VANTRY_RUN_CHECK_AGAIN=1 exec bash "$0" "$check" "$bin" "$work"
  fi
}
check_once "$filter"
if [ -n "${second:-}" ] && [ "$rc" -eq 0 ]; then
  for _ in $(seq 300); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
  wait "$program" 2>/dev/null
  echo "--- the saved place"; wine reg query 'HKCU\Software\Orvane\Vantry\Window' 2>/dev/null | tr -d '\r'
  check_once "$second"
fi
# The program's exit code as the run command returns it.
for _ in $(seq 300); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$program" 2>/dev/null; then
  echo "run_check: Vantry.exe still runs after the check"
  rc=1
else
  wait "$program"
  code=$?
  echo "run_check: the run command's program step returned $code"
  [ "$code" -eq 0 ] || rc=1
fi
if [ "$check" = upgrade ]; then
  notices=$(grep -c "upgrade notice" "$RUN_PROGRAMS/Vantry.log" 2>/dev/null)
  echo "run_check: the program logged ${notices:-0} upgrade notices"
  # Once the program logs in by itself: the login's status reply and a
  # keep-alive every second of the soak after the first each bring one.
  if [ "$(run_events "login $RUN_UID status ")" -gt 0 ]; then
    [ "${notices:-0}" -ge $((VANTRY_SOAK_SECONDS / 2)) ] || rc=1
  else
    echo "run_check: the program did not log in, so no notice could come"
  fi
fi
echo "--- events.log"; cat "$RUN_DATA/events.log" 2>/dev/null
exit $rc
