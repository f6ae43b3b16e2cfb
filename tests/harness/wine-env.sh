# Sourced: the environment every Wine process of the build and tests shares.
: "${WINEPREFIX:=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build/wineprefix}"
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
