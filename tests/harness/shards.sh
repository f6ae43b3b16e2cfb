#!/usr/bin/env bash
# start BUILD N [SLOTS] | ctest BUILD ARGS... | stop BUILD: the shards that
# the Wine tests run in (ctest runs ctest over the started shards).
# Shard I (BUILD/shards/I) has its own copy of the ready test prefix
# ($WINEPREFIX, default BUILD/wineprefix), its own persistent wineserver,
# Xvfb screen and window manager (services.sh), and its own program folder
# (hard links to BUILD/bin, made afresh: what tests write beside their
# programs stays in the shard). BUILD/shards/resources.json is ctest's
# resource file: SLOTS places of "shard" per shard and one of "lane" for
# the tests that hold a lock (cmake/wine.cmake); wine-env.sh maps a test to
# the shard ctest gave it.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cmd=${1:-}; build=${2:-}
[ -n "$build" ] || { echo "usage: shards.sh start BUILD N [SLOTS] | ctest BUILD ARGS... | stop BUILD" >&2; exit 2; }
build=$(cd "$build" && pwd)
shards="$build/shards"
base=${WINEPREFIX:-$build/wineprefix}

# prepare I: the shard's prefix (copied again when the ready one is newer),
# program folder and services.
prepare() {
  local dir="$shards/$1"
  local pfx="$dir/wineprefix"
  mkdir -p "$dir"
  if [ ! -f "$pfx/.vantry-ready" ] || [ "$base/.vantry-ready" -nt "$pfx/.vantry-ready" ]; then
    [ -d "$pfx" ] && WINEPREFIX="$pfx" bash "$here/services.sh" stop
    rm -rf "$pfx"
    cp -a "$base" "$pfx" || return 1
    rm -f "$pfx"/.vantry-wineserver.*
    touch "$pfx/.vantry-ready"
  fi
  rm -rf "$dir/bin"
  cp -al "$build/bin" "$dir/bin" || return 1
  (unset DISPLAY; WINEPREFIX="$pfx" bash "$here/services.sh" start) | sed "s/^/shard $1: /"
  [ "${PIPESTATUS[0]}" -eq 0 ]
}

case "$cmd" in
start)
  n=${3:?usage: shards.sh start BUILD N [SLOTS]}; slots=${4:-3}
  [ -f "$base/.vantry-ready" ] || { echo "shards: no ready prefix at $base (tests/harness/prefix.sh)" >&2; exit 1; }
  mkdir -p "$shards"
  pids=()
  for ((i = 0; i < n; i++)); do prepare "$i" & pids+=($!); done
  rc=0
  for p in "${pids[@]}"; do wait "$p" || rc=1; done
  [ "$rc" -eq 0 ] || { echo "shards: a shard did not start" >&2; exit 1; }
  python3 - "$shards/resources.json" "$n" "$slots" <<'PY'
import json, sys
path, n, slots = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
plan = {"version": {"major": 1, "minor": 0},
        "local": [{"shard": [{"id": str(i), "slots": slots} for i in range(n)],
                   "lane": [{"id": str(i), "slots": 1} for i in range(n)]}]}
open(path, "w").write(json.dumps(plan, indent=1) + "\n")
PY
  # The prefixes of this run, for what must reach every one (the mail tests' CA).
  for ((i = 0; i < n; i++)); do echo "$shards/$i/wineprefix"; done > "$shards/prefixes"
  echo "shards: $n ready, $slots tests and one lane each ($shards/resources.json)"
  ;;
ctest)
  [ -f "$shards/resources.json" ] || { echo "shards: none started in $build (shards.sh start)" >&2; exit 1; }
  shift 2
  # ctest's option that takes the resource file, named as its own help names it.
  option=$(ctest --help | grep -o -m1 -- '--resource-[a-z]*-file')
  [ -n "$option" ] || { echo "shards: this ctest takes no resource file" >&2; exit 1; }
  exec ctest --test-dir "$build" "$option" "$shards/resources.json" "$@"
  ;;
stop)
  rm -f "$shards/prefixes"
  # What ran outside the tests' own processes, for the run's CPU account:
  # the wineservers, Wine's services, the screens and window managers (all
  # started with a shard's WINEPREFIX).
  ticks=0
  for p in /proc/[0-9]*; do
    grep -qzx "WINEPREFIX=$shards/[0-9]*/wineprefix" "$p/environ" 2>/dev/null || continue
    t=$(awk '{ sub(/^.*\) /, ""); print $12 + $13 + $14 + $15 }' "$p/stat" 2>/dev/null) && ticks=$((ticks + t))
  done
  [ "$ticks" -gt 0 ] && echo "shards: their services used $((ticks / $(getconf CLK_TCK))) s CPU"
  for dir in "$shards"/*/; do
    [ -d "$dir/wineprefix" ] || continue
    WINEPREFIX="${dir%/}/wineprefix" bash "$here/services.sh" stop
  done
  # The clients of a wineserver that crashed during the run hang on without
  # it (Wine's services, a stand-in): the new server's end does not reach them.
  for p in /proc/[0-9]*; do
    grep -qzx "WINEPREFIX=$shards/[0-9]*/wineprefix" "$p/environ" 2>/dev/null && kill -KILL "${p#/proc/}" 2>/dev/null
  done
  ;;
*) echo "usage: shards.sh start BUILD N [SLOTS] | stop BUILD" >&2; exit 2 ;;
esac
