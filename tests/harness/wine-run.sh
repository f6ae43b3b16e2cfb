#!/usr/bin/env bash
# ctest's emulator: runs one Windows program under the test prefix.
# The program's output goes through a file: processes that Wine or the test
# leaves running (its services, a child that outlives the test) then hold
# that file and never the pipe ctest waits on.
# VANTRY_TEST_TIMEOUT (seconds, set a little below ctest's own limit) stops a
# hung program here, so that what it printed up to then still reaches the log.
# A program whose wineserver went away under it failed for Wine's sake, not
# its own: the server is started again and the program runs once more.
# In a shard the program runs from the shard's copy of the program folder:
# what a test writes beside its program (an account's database, say) then
# meets only the tests of its own shard, one at a time where they lock it.
here=$(dirname "$0")
. "$here/wine-env.sh"
. "$here/wineserver-pid.sh"
if [ -n "${vantry_shard_mapped:-}" ] && [ -n "${VANTRY_BIN:-}" ] && [ "${1#"$VANTRY_BIN"/}" != "$1" ] &&
   [ -f "$VANTRY_SHARD/bin/${1#"$VANTRY_BIN"/}" ]; then
  program="$VANTRY_SHARD/bin/${1#"$VANTRY_BIN"/}"
  shift
  set -- "$program" "$@"
fi
out=$(mktemp "${TMPDIR:-/tmp}/vantry-test.XXXXXX")
limit=${VANTRY_TEST_TIMEOUT:-0}

run_once() {
  vantry_wineserver_up || echo "wine-run: no persistent wineserver for $WINEPREFIX" >&2
  server=$(vantry_wineserver_pid)
  if [ "$limit" -gt 0 ] 2>/dev/null; then
    timeout -k 5 "$limit" wine "$@" </dev/null >"$out" 2>&1 &
  else
    wine "$@" </dev/null >"$out" 2>&1 &
  fi
  local child=$!
  # Wine's processes hang, rather than end, when their server dies.
  while kill -0 "$child" 2>/dev/null; do
    if [ -n "$server" ] && ! kill -0 "$server" 2>/dev/null; then
      sleep 1; pkill -KILL -P "$child" 2>/dev/null; kill -KILL "$child" 2>/dev/null
      break
    fi
    sleep 0.5
  done
  wait "$child"
  rc=$?
}

run_once "$@"
# VANTRY_WINE_RERUN=0: the caller runs it again itself (with the programs beside it).
if [ "${VANTRY_WINE_RERUN:-1}" != 0 ] && [ -n "$server" ] && [ "$(vantry_wineserver_pid)" != "$server" ]; then
  cat "$out"
  echo "wine-run: the wineserver ($server) ended during $(basename "$1"); running it again" >&2
  run_once "$@"
fi
cat "$out"
# A test program that Wine ends from outside (its wineserver gone, say), or
# one that crashed under Wine's debugger, can still exit with 0: a gtest run
# counts only when every gtest run in the output (a test's own children
# print theirs too) printed its verdict, and no unhandled exception was seen.
if [ "$rc" -eq 0 ]; then
  runs=$(grep -c '^\[==========\] Running' "$out")
  verdicts=$(grep -c '^\[  PASSED  \]' "$out")
  if [ "$verdicts" -lt "$runs" ]; then
    echo "wine-run: $(basename "$1") ended with 0 before its tests finished ($verdicts of $runs gtest runs gave a verdict)" >&2
    rc=3
  elif grep -q -E '^wine: Unhandled|Unhandled exception: ' "$out"; then
    echo "wine-run: $(basename "$1") ended with 0 after an unhandled exception" >&2
    rc=3
  fi
fi
rm -f "$out"
if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then
  echo "wine-run: $(basename "$1") stopped after ${limit} s (hung); its output is above" >&2
fi
exit $rc
