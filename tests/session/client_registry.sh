#!/usr/bin/env bash
# BIN WORK: the account "adduser --client-registry" writes, used by a client
# that has nothing else. In a prefix of its own under WORK, since it writes
# the product's own registry values, with copies of the programs (the local
# database lives beside them: in BIN every other run would meet it); its
# wineserver is ended afterwards.
set -uo pipefail
bin=$1; work=$2
here=$(cd "$(dirname "$0")" && pwd)
export WINEPREFIX="$work/prefix"
. "$here/../harness/wine-env.sh"
bash "$here/../harness/prefix.sh" >/dev/null || { echo "client_registry: no prefix"; exit 1; }
setsid wineserver -p >/dev/null 2>&1 </dev/null &
sleep 0.3
wine cmd /c exit 0 >/dev/null 2>&1 </dev/null || true

data="$work/data"
rm -rf "$data" "$work/bin"; mkdir -p "$data" "$work/bin"
cp "$bin"/*.dll "$bin/vantry_server.exe" "$bin/test_session_registry.exe" "$work/bin/" || exit 1
bin="$work/bin"
# What an earlier run wrote stays in the prefix: each run starts from none.
wine reg delete 'HKCU\Software\Orvane\Vantry' /f >/dev/null 2>&1 </dev/null || true
wdata=$(winepath -w "$data")
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
rc=1
if wine "$bin/vantry_server.exe" adduser --data "$wdata" --uid 40901 --nick regcheck --client-registry \
     --port "$port" </dev/null; then
  wine "$bin/vantry_server.exe" --port "$port" --data "$wdata" >"$data/server.out" 2>&1 </dev/null &
  server=$!
  for _ in $(seq 100); do [ -s "$data/server.port" ] && break; sleep 0.1; done
  (cd "$bin" && bash "$here/../harness/wine-run.sh" test_session_registry.exe --gtest_color=no)
  rc=$?
  kill "$server" 2>/dev/null
  cat "$data/events.log" 2>/dev/null
fi
wineserver -k 2>/dev/null; wineserver -w 2>/dev/null
exit $rc
