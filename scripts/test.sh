#!/usr/bin/env bash
# Builds everything and runs every test: the native tests, then the Wine
# tests in shards (tests/harness/shards.sh), each shard with its own prefix,
# wineserver and screen. Ends with the slowest tests, the time of each stage,
# the line "reruns: none" when nothing ran again (else a note on what did)
# and the line "tests: N passed, N failed"; exits non-zero on any failure.
#   WINE_SHARDS       shards (default: one per 4 cores)
#   WINE_SHARD_SLOTS  tests at a time in a shard besides its lane (default 3)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$root/build}
JOBS=${JOBS:-$(nproc)}
cores=$(nproc)
shards=${WINE_SHARDS:-$((cores / 4 > 0 ? cores / 4 : 1))}
slots=${WINE_SHARD_SLOTS:-3}

# stage NAME COMMAND...: runs COMMAND and notes its wall time and the CPU
# time of what it ran.
stages=()
# The CPU time of what this shell ran and waited for (times in this shell,
# not in a subshell of its own, which has no children).
times_file=$(mktemp)
cpu_of() { awk 'NR == 2 { gsub(/[ms]/, " "); print $1 * 60 + $2 + $3 * 60 + $4 }' "$times_file"; }
now() { date +%s.%N; }
minus() { awk -v a="$1" -v b="$2" 'BEGIN { print a - b }'; }
stage() {
  local name=$1; shift
  local t0 c0 rc=0
  t0=$(now); times > "$times_file"; c0=$(cpu_of)
  "$@" || rc=$?
  times > "$times_file"
  stages+=("$(printf '%-12s %7.1f s wall %8.1f s CPU' "$name" "$(minus "$(now)" "$t0")" "$(minus "$(cpu_of)" "$c0")")")
  return $rc
}

# (Each step checked: set -e does not hold in a function run as "stage".)
build_all() {
  cmake -S "$root" -B "$BUILD" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-i686-mingw.cmake" >/dev/null &&
    cmake --build "$BUILD" -j "$JOBS" &&
    # Native build of the format code: its fuzz targets run for a bounded time.
    cmake -S "$root/tests/native" -B "$BUILD/native" -G Ninja >/dev/null &&
    cmake --build "$BUILD/native" -j "$JOBS"
}

logs="$BUILD/Testing/test-command"
native_tests() {
  python3 "$root/tests/harness/reap.py" ctest --test-dir "$BUILD/native" --output-on-failure -j "$JOBS" 2>&1 |
    tee "$logs/native.log"
  return "${PIPESTATUS[0]}"
}

# Wine 8's server crashes when a process lists the system's handles while
# another one is being created; our libgcrypt no longer asks for that list
# under Wine (cmake/libgcrypt-rndw32.patch). Should a server crash all the
# same, a test that failed in that run runs once more, like a program whose
# server went away under it (wine-run.sh); the summary says so.
wine_segfaults() { dmesg 2>/dev/null | grep -c 'wineserver[0-9]*\[[0-9]*\]: segfault' || true; }
# wine_crashed MARKER SEGFAULTS: a server crashed since MARKER was made (one
# that leaves no core ends with status 1, not 139).
wine_crashed() {
  [ "$(wine_segfaults)" -gt "$2" ] && return 0
  find "$BUILD" -name .vantry-wineserver.log -newer "$1" -exec grep -lE "wineserver crashed|ended with status [1-9]" {} + 2>/dev/null | grep -q .
}

# The Wine tests: one ctest run over the shards; a shard's tests take its
# slots, tests that hold a lock its lane (cmake/wine.cmake).
wine_tests() {
  export WINEPREFIX="$BUILD/wineprefix"
  unset DISPLAY
  bash "$root/tests/harness/prefix.sh" || return 1
  trap 'bash "$root/tests/harness/shards.sh" stop "$BUILD"' EXIT
  bash "$root/tests/harness/shards.sh" start "$BUILD" "$shards" "$slots" || return 1
  for ((i = 0; i < shards; i++)); do rm -f "$BUILD/shards/$i/wineprefix/.vantry-wineserver.log" "$BUILD/shards/$i/runs.log"; done
  # A first run takes the longer tests first too: ctest's cost data starts
  # from their times as measured here (ctest keeps it up to date after).
  local costs="$BUILD/Testing/Temporary/CTestCostData.txt"
  [ -f "$costs" ] || { mkdir -p "$(dirname "$costs")"; cp "$root/tests/harness/test-costs.txt" "$costs"; }
  local rc=0 marker="$logs/wine.start" segfaults
  : > "$marker"; segfaults=$(wine_segfaults)
  # Over the shards' resource file (shards.sh ctest).
  local run=(bash "$root/tests/harness/shards.sh" ctest "$BUILD" --output-on-failure --timeout 600
             -j $((shards * (slots + 1) + 2)))
  # Under reap.py, so that the CPU of the programs Wine starts counts too.
  python3 "$root/tests/harness/reap.py" "${run[@]}" 2>&1 | tee "$logs/wine.log" || true
  rc=${PIPESTATUS[0]}
  # ctest writes its full log afresh on the rerun: the first one is kept.
  cp "$BUILD/Testing/Temporary/LastTest.log" "$logs/wine-full.log" 2>/dev/null || true
  if [ "$rc" -ne 0 ] && wine_crashed "$marker" "$segfaults"; then
    echo "note: a wineserver crashed during the run: the tests that failed run once more"
    python3 "$root/tests/harness/reap.py" "${run[@]}" --rerun-failed 2>&1 | tee "$logs/wine-again.log" || true
    rc=${PIPESTATUS[0]}
    cat "$BUILD/Testing/Temporary/LastTest.log" >> "$logs/wine-full.log" 2>/dev/null || true
  fi
  # A wineserver that ended during the run (the tests it took were run again).
  for ((i = 0; i < shards; i++)); do
    local log="$BUILD/shards/$i/wineprefix/.vantry-wineserver.log"
    if grep -q "ended with status" "$log" 2>/dev/null; then
      echo "note: shard $i lost its wineserver during the run:"; sed 's/^/  /' "$log"
    fi
  done > "$logs/lost.log"
  cat "$logs/lost.log"
  bash "$root/tests/harness/shards.sh" stop "$BUILD" > "$logs/stop.log"
  trap - EXIT
  return $rc
}

start=$(now)
had_locale=$(locale -a 2>/dev/null | grep -ci "^ru_RU.utf8$" || true)
stage set-up bash "$root/scripts/setup.sh"
# A shell started before the locale existed cannot switch to it (the C library
# remembers the missing locale archive): the rest runs in a fresh one.
[ "$had_locale" != 0 ] || [ -n "${VANTRY_FRESH_SHELL:-}" ] || VANTRY_FRESH_SHELL=1 exec bash "$0" "$@"
stage sources bash "$root/scripts/sources.sh" "$BUILD"
stage build build_all
mkdir -p "$logs"
native_rc=0; wine_rc=0
rm -f "$logs"/*.log
stage "native tests" native_tests || native_rc=$?
stage "Wine tests" wine_tests || wine_rc=$?

echo
echo "The slowest tests:"
# awk reads to the end: head would leave sort writing into a closed pipe,
# which pipefail turns into the command's failure.
sed -nE 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) \.+[^0-9]*([0-9.]+) sec$/\2 \1/p' "$logs/native.log" "$logs/wine.log" |
  sort -rn | awk 'NR <= 10 { printf "  %7.1f s  %s\n", $1, $2 }'
reruns=$(grep -c "running it again" "$logs/wine-full.log" 2>/dev/null || true); reruns=${reruns:-0}
[ "$reruns" -eq 0 ] || echo "note: $reruns test programs ran again after their wineserver ended"
if [ "$reruns" -eq 0 ] && [ ! -s "$logs/wine-again.log" ] && [ ! -s "$logs/lost.log" ]; then
  echo "reruns: none (no wineserver ended during the run)"
fi
cat "$logs/lost.log" "$logs/stop.log" 2>/dev/null
echo "Stages ($shards shards of $slots tests and a lane, $cores cores):"
printf '  %s\n' "${stages[@]}"
times > "$times_file"
printf '  %-12s %7.1f s wall %8.1f s CPU\n' total "$(minus "$(now)" "$start")" "$(cpu_of)"
rm -f "$times_file"

# The two ctest summaries ("N% tests passed, F tests failed out of T") as one line.
passed=0; failed=0
for log in "$logs/native.log" "$logs/wine.log"; do
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1)
  if [ -z "$line" ]; then
    echo "no ctest summary in $log" >&2; failed=$((failed + 1)); continue
  fi
  f=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
  t=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
  # The failed ones that ran once more count as that run ended.
  if [ "$log" = "$logs/wine.log" ] && [ -s "$logs/wine-again.log" ]; then
    again=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$logs/wine-again.log" | tail -1)
    if [ -n "$again" ]; then
      f=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$again")
      echo "note: the failed Wine tests ran once more after a wineserver crash; $f failed again"
    fi
  fi
  passed=$((passed + t - f)); failed=$((failed + f))
done
echo "tests: $passed passed, $failed failed"
[ "$native_rc" -eq 0 ] && [ "$wine_rc" -eq 0 ] && [ "$failed" -eq 0 ]
