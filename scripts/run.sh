#!/usr/bin/env bash
# Builds the program and runs it under Wine, with the local server stand-in
# beside it and a demo account (uid 40001) for a first look.
#   bash scripts/run.sh        builds what the program needs, starts what is not
#                              running yet and runs Vantry.exe; returns its exit code
#   bash scripts/run.sh new    the same for a client without an account in its own
#                              run folder (build/run-new): the registration wizard shows
#   bash scripts/run.sh stop   ends the stand-in, the run's Wine processes and its screen
# BUILD (default build/), PORT (the stand-in's port when the account is made,
# default 7001) and JOBS (parallel builds) may be set.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$root/build}
RUN_BIN="$BUILD/bin"
RUN_DIR="$BUILD/run"
RUN_PORT=${PORT:-7001}
. "$root/scripts/run-lib.sh"
if [ "$BUILD" = "$root/build" ]; then
  RUN_STOP_HINT="bash $root/scripts/run.sh stop"
else
  RUN_STOP_HINT="BUILD=$BUILD bash $root/scripts/run.sh stop"
fi

mode=start
case "${1:-}" in
stop) run_stop; [ -d "$BUILD/run-new" ] && { RUN_DIR="$BUILD/run-new"; run_stop; }; exit 0 ;;
new) mode=new; RUN_DIR="$BUILD/run-new"; RUN_PORT=${PORT:-7002} ;;
"") ;;
*) echo "usage: run.sh [new|stop]" >&2; exit 2 ;;
esac

had_locale=$(locale -a 2>/dev/null | grep -ci "^ru_RU.utf8$" || true)
bash "$root/scripts/setup.sh"
# A shell started before the locale existed cannot switch to it (the C library
# remembers the missing locale archive): the rest runs in a fresh one.
[ "$had_locale" != 0 ] || [ -n "${VANTRY_FRESH_SHELL:-}" ] || VANTRY_FRESH_SHELL=1 exec bash "$0" "$@"
bash "$root/scripts/sources.sh" "$BUILD"
cmake -S "$root" -B "$BUILD" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-i686-mingw.cmake" >/dev/null
# The program, the stand-in, the demo peer and what they link; not the tests.
cmake --build "$BUILD" -j "${JOBS:-$(nproc)}" --target Vantry vantry_server peer_client
# The demo account gets two contacts, one of them online (a client of its own).
RUN_DEMO_PEERS=1

if [ "$mode" = new ]; then run_start_new; else run_start; fi
set +e
run_program
rc=$?
echo "run: Vantry.exe ended with exit code $rc; the stand-in and the screen still run ($RUN_STOP_HINT)"
exit $rc
