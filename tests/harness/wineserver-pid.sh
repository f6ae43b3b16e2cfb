# Sourced: vantry_wineserver_pid prints the pid of the wineserver that serves
# $WINEPREFIX (nothing when none runs).
vantry_wineserver_pid() {
  local p
  for p in $(pgrep -x wineserver64 2>/dev/null; pgrep -x wineserver 2>/dev/null); do
    if { tr '\0' '\n' < "/proc/$p/environ"; } 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX"; then
      echo "$p"; return 0
    fi
  done
  return 1
}

# Starts the persistent wineserver when none serves the prefix; the caller
# holds no lock, so two callers at once are serialised here.
vantry_wineserver_up() {
  local lock="$WINEPREFIX/.vantry-wineserver.lock"
  (
    flock -w 60 9 || exit 1
    vantry_wineserver_pid >/dev/null && exit 0
    # The server must not inherit the lock. It runs in the foreground of a
    # small shell that notes how it ended, for the run's summary.
    local log="$WINEPREFIX/.vantry-wineserver.log"
    setsid bash -c 'wineserver -f -p; echo "$(date +%T) wineserver for $WINEPREFIX ended with status $?" >> "$1"' \
      _ "$log" >/dev/null 2>&1 </dev/null 9>&- &
    for _ in $(seq 50); do vantry_wineserver_pid >/dev/null && exit 0; sleep 0.1; done
    exit 1
  ) 9>"$lock"
}
