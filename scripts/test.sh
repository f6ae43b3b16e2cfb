#!/usr/bin/env bash
# Builds everything and runs every test under Wine; ends with ctest's summary.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$root/build}
JOBS=${JOBS:-$(nproc)}

had_locale=$(locale -a 2>/dev/null | grep -ci "^ru_RU.utf8$" || true)
bash "$root/scripts/setup.sh"
# A shell started before the locale existed cannot switch to it (the C library
# remembers the missing locale archive): the rest runs in a fresh one.
[ "$had_locale" != 0 ] || [ -n "${VANTRY_FRESH_SHELL:-}" ] || VANTRY_FRESH_SHELL=1 exec bash "$0" "$@"
bash "$root/scripts/sources.sh" "$BUILD"
cmake -S "$root" -B "$BUILD" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-i686-mingw.cmake" >/dev/null
cmake --build "$BUILD" -j "$JOBS"

# Native build of the format code: its fuzz targets run for a bounded time.
cmake -S "$root/tests/native" -B "$BUILD/native" -G Ninja >/dev/null
cmake --build "$BUILD/native" -j "$JOBS"

export WINEPREFIX="$BUILD/wineprefix"
bash "$root/tests/harness/prefix.sh"
bash "$root/tests/harness/services.sh" start
trap 'bash "$root/tests/harness/services.sh" stop' EXIT
export DISPLAY=$(cat "$BUILD/.services/display")

ctest --test-dir "$BUILD/native" --output-on-failure -j "$JOBS" || native_failed=1
# Wine tests share one wineserver; a few at a time keeps it steady.
rm -f "$WINEPREFIX/.vantry-wineserver.log"
wine_rc=0
ctest --test-dir "$BUILD" --output-on-failure -j "${WINE_JOBS:-4}" --timeout 600 || wine_rc=$?
# A wineserver that ended during the run (the tests it took were run again).
if [ -s "$WINEPREFIX/.vantry-wineserver.log" ]; then
  echo "note: during the run:"; cat "$WINEPREFIX/.vantry-wineserver.log"
fi
[ "$wine_rc" -eq 0 ] || exit "$wine_rc"
[ -z "${native_failed:-}" ] || { echo "native tests failed" >&2; exit 1; }
