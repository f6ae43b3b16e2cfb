# Sourced: the environment every Wine process of the build and tests shares.
: "${WINEPREFIX:=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build/wineprefix}"
# A test that ctest placed in a shard (tests/harness/shards.sh, the
# resource groups of cmake/wine.cmake) runs on the shard's screen, and on
# its prefix where it asks for the configured one. Only the test's first
# process maps: what it starts, with prefixes of its own too, inherits that.
if [ -n "${CTEST_RESOURCE_GROUP_0:-}" ] && [ -n "${VANTRY_SHARDS:-}" ]; then
  vantry_group=CTEST_RESOURCE_GROUP_0_$(echo "$CTEST_RESOURCE_GROUP_0" | tr a-z A-Z)
  vantry_group=${!vantry_group:-}
  vantry_group=${vantry_group#id:}
  vantry_group=${vantry_group%%,*}
  if [ -n "$vantry_group" ] && [ -s "$VANTRY_SHARDS/$vantry_group/.services/display" ]; then
    export VANTRY_SHARD="$VANTRY_SHARDS/$vantry_group"
    [ "$WINEPREFIX" = "${VANTRY_SHARD_BASE:-}" ] && WINEPREFIX="$VANTRY_SHARD/wineprefix"
    DISPLAY=$(cat "$VANTRY_SHARD/.services/display")
    export DISPLAY
    vantry_shard_mapped=1
    # Which test ran when in which shard, for a look at what met there.
    echo "$(date +%T.%N | cut -c1-12) $$ ${0##*/} $*" >> "$VANTRY_SHARD/runs.log"
  else
    echo "wine-env: no shard '$vantry_group' under $VANTRY_SHARDS (tests/harness/shards.sh start)" >&2
  fi
  unset vantry_group "${!CTEST_RESOURCE_GROUP_@}"
fi
export WINEPREFIX
export WINEARCH=win32
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# Code page 1251 for the ANSI functions: without it Russian texts turn into '?'.
export LC_ALL=ru_RU.UTF-8
# Wine's desktop process takes the display of the first program that needs
# one and keeps it: a program started without DISPLAY would leave every
# later window without a screen, so the harness's display is the default.
if [ -z "${DISPLAY:-}" ] && [ -s "$(dirname "$WINEPREFIX")/.services/display" ]; then
  export DISPLAY=$(cat "$(dirname "$WINEPREFIX")/.services/display")
fi
