#!/usr/bin/env bash
# ctest's emulator: runs one Windows program under the test prefix.
# The program's output goes through a file: processes that Wine or the test
# leaves running (its services, a child that outlives the test) then hold
# that file and never the pipe ctest waits on.
. "$(dirname "$0")/wine-env.sh"
out=$(mktemp "${TMPDIR:-/tmp}/vantry-test.XXXXXX")
wine "$@" </dev/null >"$out" 2>&1
rc=$?
cat "$out"
rm -f "$out"
exit $rc
