#!/usr/bin/env bash
# Builds the program and runs it under Wine, with the local server stand-in
# on 127.0.0.1:7001 beside it and a demo account (uid 40001) for a first look.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$root/build}
bash "$root/scripts/setup.sh"
bash "$root/scripts/sources.sh" "$BUILD"
cmake -S "$root" -B "$BUILD" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-i686-mingw.cmake" >/dev/null
cmake --build "$BUILD" -j "$(nproc)"
export WINEPREFIX="$BUILD/wineprefix"
bash "$root/tests/harness/prefix.sh"
. "$root/tests/harness/wine-env.sh"

# The stand-in keeps its store in the build folder; the demo user is made
# once (its key goes into this prefix's registry, under DPAPI).
data="$BUILD/server-data"
mkdir -p "$data"
wdata=$(winepath -w "$data" 2>/dev/null)
port=7001
listening() {
  python3 -c "import socket,sys; s=socket.socket(); s.settimeout(0.3); sys.exit(s.connect_ex(('127.0.0.1',$port)))"
}
if [ ! -f "$data/demo.uid" ]; then
  (cd "$BUILD/bin" && wine vantry_server.exe adduser --data "$wdata" --uid 40001 --nick demo --client-registry \
     --port "$port")
  echo 40001 > "$data/demo.uid"
fi
if listening; then
  echo "run: a server already answers on 127.0.0.1:$port"
else
  (cd "$BUILD/bin" && setsid wine vantry_server.exe --port "$port" --data "$wdata" \
     >"$data/server.out" 2>&1 </dev/null &)
  for _ in $(seq 100); do listening && break; sleep 0.1; done
  listening || { echo "run: the server stand-in did not start (see $data/server.out)" >&2; exit 1; }
  echo "run: server stand-in on 127.0.0.1:$port, data in $data (events.log)"
fi

if [ ! -f "$BUILD/bin/Vantry.exe" ]; then
  echo "run: the libraries and the server stand-in are built in $BUILD/bin; Vantry.exe itself is not part of this build yet."
  exit 0
fi
if [ -z "${DISPLAY:-}" ]; then
  # No screen here: a virtual one, with a window manager.
  bash "$root/tests/harness/services.sh" start >/dev/null
  export DISPLAY=$(cat "$BUILD/.services/display")
  echo "run: no DISPLAY; the program runs on the virtual screen $DISPLAY (see it with: DISPLAY=$DISPLAY import -window root shot.png)"
fi
cd "$BUILD/bin" && exec wine Vantry.exe
