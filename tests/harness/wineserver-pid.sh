# Sourced: vantry_wineserver_pid prints the pid of the wineserver that serves
# $WINEPREFIX (nothing when none runs).
# A wineserver holds the lock in its server folder, which Wine names after
# the prefix's device and inode (server-DEV-INODE): that, not the WINEPREFIX
# text the server was started with, tells which prefix it serves. A prefix
# made again at the same path, or a copy of one, is then never taken for the
# old. (The server works in that folder too, but leaves it for a moment to
# open a file below a directory handle: its working folder alone would now
# and then miss it.)
vantry_wineserver_pid() {
  local p id cwd
  id=$(stat -L -c '%d %i' "$WINEPREFIX" 2>/dev/null) || return 1
  id=$(printf 'server-%x-%x' $id)
  for p in $(pgrep -x wineserver64 2>/dev/null; pgrep -x wineserver 2>/dev/null); do
    # An ended server (a zombie) has no folder any more.
    cwd=$(readlink "/proc/$p/cwd" 2>/dev/null) || continue
    if [ "${cwd##*/}" = "$id" ] ||
       [ -n "$(find "/proc/$p/fd" -maxdepth 1 -lname "*/$id/lock" -print -quit 2>/dev/null)" ]; then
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
    # small shell that notes how it ended, for the run's summary, beside what
    # the server itself said (a crash says so).
    local log="$WINEPREFIX/.vantry-wineserver.log"
    # (The status is taken before $(date) runs, which would set $? to its own.)
    setsid bash -c 'wineserver -f -p; rc=$?; echo "$(date +%T) wineserver for $WINEPREFIX ended with status $rc" >> "$1"' \
      _ "$log" >>"$log" 2>&1 </dev/null 9>&- &
    for _ in $(seq 50); do vantry_wineserver_pid >/dev/null && exit 0; sleep 0.1; done
    exit 1
  ) 9>"$lock"
}
