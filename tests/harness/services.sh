#!/usr/bin/env bash
# start|stop: the X server and the persistent wineserver that a test run shares.
# They are started outside ctest so that no test owns them.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# The caller's screen, if any (wine-env.sh would name the state folder's).
caller_display=${DISPLAY:-}
. "$here/wine-env.sh"
. "$here/wineserver-pid.sh"
state="$(dirname "$WINEPREFIX")/.services"
case "${1:-}" in
start)
  mkdir -p "$state"
  alive() { [ -f "$1" ] && kill -0 "$(cat "$1")" 2>/dev/null; }
  DISPLAY=$caller_display
  # A screen that an X server of ours had counts only while that server runs:
  # another X server may have taken its number since (and go away with it).
  if [ -n "$DISPLAY" ] && [ -f "$state/displayfd" ] && [ "$DISPLAY" = "$(cat "$state/display" 2>/dev/null)" ] &&
     ! alive "$state/xvfb.pid"; then
    DISPLAY=
  fi
  # The X server this build folder started before, while it still runs.
  if [ -z "${DISPLAY:-}" ] && alive "$state/xvfb.pid" && [ -s "$state/display" ] &&
     DISPLAY=$(cat "$state/display") xdpyinfo >/dev/null 2>&1; then
    export DISPLAY=$(cat "$state/display")
  fi
  if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
    # Xvfb takes the first free display and names it on fd 3 once it
    # listens: several started at once (shards, other build folders) never
    # pick the same one.
    rm -f "$state/display" "$state/displayfd"
    setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$state/displayfd" >/dev/null 2>&1 </dev/null &
    echo $! > "$state/xvfb.pid"
    for _ in $(seq 100); do [ -s "$state/displayfd" ] && break; sleep 0.1; done
    n=$(tr -dc 0-9 < "$state/displayfd")
    [ -n "$n" ] || { echo "services: Xvfb named no display" >&2; exit 1; }
    echo ":$n" > "$state/display"
  else
    echo "$DISPLAY" > "$state/display"
  fi
  export DISPLAY=$(cat "$state/display")
  # A window manager: without one Wine waits about 2 s on every hide or
  # destroy of a visible top-level window.
  if alive "$state/xvfb.pid" && ! alive "$state/wm.pid" && command -v openbox >/dev/null; then
    setsid openbox >/dev/null 2>&1 </dev/null &
    echo $! > "$state/wm.pid"
    sleep 0.3
  fi
  vantry_wineserver_up || { echo "services: the wineserver did not start" >&2; exit 1; }
  # One warm-up run: the first process starts Wine's services.
  wine cmd /c exit 0 >/dev/null 2>&1 </dev/null || true
  echo "services: DISPLAY=$DISPLAY, wineserver $(vantry_wineserver_pid) up"
  ;;
stop)
  wineserver -k 2>/dev/null; wineserver -w 2>/dev/null
  [ -f "$state/wm.pid" ] && kill "$(cat "$state/wm.pid")" 2>/dev/null
  # The screen named goes with the X server started for it.
  if [ -f "$state/xvfb.pid" ]; then
    kill "$(cat "$state/xvfb.pid")" 2>/dev/null
    rm -f "$state/display" "$state/displayfd"
  fi
  rm -f "$state/xvfb.pid" "$state/wm.pid"
  ;;
*) echo "usage: services.sh start|stop" >&2; exit 2 ;;
esac
