#!/usr/bin/env bash
# Sourced by the two-client end-to-end scripts with BIN WORK READY as their
# arguments, after they set e2e_name (their log prefix), A and B (the two
# users): client A and client B, each in a prefix of its own (copies of the
# ready test prefix READY, each with its own wineserver) and a program folder
# of its own (the account's database lives beside the program), and the
# stand-in in a third prefix; B holds A and learns A's key from A's prefix.
# Gives the helpers the scenarios use: pfx, wait_line, count, field, show,
# start_b/stop_b, start_a/stop_a, start_server/restart_server, tool, call and
# expect_call.
set -uo pipefail
bin=$1; work=$2; ready=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../harness/wine-env.sh"
# The transaction manager's window needs a display: the harness's virtual screen.
if [ -z "${DISPLAY:-}" ] && [ -f "$bin/../.services/display" ]; then
  DISPLAY=$(cat "$bin/../.services/display")
fi
export DISPLAY

failures=0
passes=0

say() { echo "$e2e_name: [${SECONDS}s] $*"; }
pass() { passes=$((passes + 1)); say "PASS $*"; }
fail() { failures=$((failures + 1)); say "FAIL $*"; }
winpath() { local p=$1; echo "Z:${p//\//\\}"; }
# pfx NAME COMMAND...: runs COMMAND with the prefix of NAME (s, a or b).
pfx() { local n=$1; shift; WINEPREFIX="$work/$n/prefix" "$@"; }
# count REGEX FILE: lines of FILE that match the extended regex.
count() { local c; c=$(grep -cE "$1" "$2" 2>/dev/null); echo "${c:-0}"; }
# wait_line FILE REGEX SECONDS [N]: until FILE holds N lines (default 1) matching REGEX.
wait_line() {
  local file=$1 re=$2 limit=$3 n=${4:-1} i
  for ((i = 0; i < limit * 10; i++)); do
    [ "$(count "$re" "$file")" -ge "$n" ] && return 0
    sleep 0.1
  done
  return 1
}
# field LINE NAME: the value of NAME=... in LINE.
field() { sed -nE "s/.* $2=([^ ]*).*/\1/p" <<<" $1"; }
show() { say "--- $1"; sed 's/^/    /' "$1" 2>/dev/null | tail -n "${2:-40}"; }

cleanup() {
  [ -n "${serve_b:-}" ] && kill "$serve_b" 2>/dev/null
  [ -n "${serve_a:-}" ] && kill "$serve_a" 2>/dev/null
  [ -n "${server:-}" ] && kill "$server" 2>/dev/null
  for n in a b s; do
    [ -d "$work/$n/prefix" ] || continue
    pfx "$n" wineserver -k 2>/dev/null
    pfx "$n" wineserver -w 2>/dev/null
  done
  # The logs stay; the prefixes (some 2 GB) and the program folders with the
  # accounts' databases only when VANTRY_KEEP_E2E is set.
  [ -n "${VANTRY_KEEP_E2E:-}" ] || rm -rf "$work"/{s,a,b}/prefix "$work"/{a,b}/bin
}
trap cleanup EXIT

# --- prefixes, program folders, wineservers --------------------------------
WINEPREFIX="$ready" bash "$here/../harness/prefix.sh" >/dev/null || { say "no ready prefix at $ready"; exit 1; }
rm -rf "$work"
mkdir -p "$work"
for n in s a b; do
  (mkdir -p "$work/$n" && cp -a "$ready" "$work/$n/prefix" && rm -f "$work/$n/prefix"/.vantry-wineserver.*) &
done
wait
for n in a b; do
  mkdir -p "$work/$n/bin" "$work/$n/control"
  cp "$bin"/*.dll "$bin/peer_client.exe" "$bin/vantry_server.exe" "$work/$n/bin/" || { say "no programs in $bin"; exit 1; }
done
for n in s a b; do
  [ -f "$work/$n/prefix/.vantry-ready" ] || { say "prefix $n was not copied"; exit 1; }
  pfx "$n" setsid wineserver -p >/dev/null 2>&1 </dev/null &
done
sleep 0.3
for n in s a b; do pfx "$n" wine cmd /c exit 0 >/dev/null 2>&1 </dev/null & done
wait

# --- accounts: B first, then A holding B; B learns A's key from A's prefix --
data="$work/server-data"
wdata=$(winpath "$data")
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'; }
port=$(free_port)
setup() { "$@" >>"$work/setup.out" 2>&1 </dev/null || { say "set-up failed: $*"; show "$work/setup.out"; exit 1; }; }
setup pfx b timeout 60 wine "$work/b/bin/vantry_server.exe" adduser --data "$wdata" --uid $B --nick bob \
  --client-registry --port "$port"
setup pfx a timeout 60 wine "$work/a/bin/vantry_server.exe" adduser --data "$wdata" --uid $A --nick alice \
  --contact $B --client-registry --port "$port"
setup pfx a timeout 60 wine "$work/a/bin/peer_client.exe" pubkey --out "$(winpath "$work/a/alice.pub")"
setup pfx b timeout 60 wine "$work/b/bin/peer_client.exe" addcontact $A --nick alice \
  --pubkey "$(winpath "$work/a/alice.pub")"

# start_server [OPTIONS]: the stand-in on $port with the data, with OPTIONS.
start_server() {
  rm -f "$data/server.port"
  pfx s wine "$bin/vantry_server.exe" --port "$port" --data "$wdata" --server-flags 2 "$@" \
    >>"$work/server.out" 2>&1 </dev/null &
  server=$!
  wait_line "$data/server.port" . 10
}
# restart_server [OPTIONS]: the stand-in ended and started again with the same
# data on a new port (the old one is held by closed connections for a minute);
# both clients' settings are pointed at it.
restart_server() {
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  port=$(free_port)
  pfx b wine reg add 'HKCU\Software\Orvane\Vantry' /v ServerPort /t REG_DWORD /d "$port" /f >>"$work/setup.out" 2>&1
  pfx a wine reg add 'HKCU\Software\Orvane\Vantry' /v ServerPort /t REG_DWORD /d "$port" /f >>"$work/setup.out" 2>&1
  start_server "$@"
}
# The stand-in relays codes 33 and 35 (server flag 0x02): the test call goes as code 35.
start_server || { say "the stand-in did not start"; show "$work/server.out"; exit 1; }

# start_b LOG: client B serving, online.
start_b() {
  rm -f "$work/b/control"/*
  pfx b wine "$work/b/bin/peer_client.exe" serve --log "$(winpath "$1")" \
    --control "$(winpath "$work/b/control")" --limit 200 >>"$work/b/serve.out" 2>&1 </dev/null &
  serve_b=$!
  wait_line "$1" "session online status=1 " 30
}
# stop_serving PID NAME: asks it to stop, waits; a client that does not end
# cleanly is a failure of its own.
stop_serving() {
  local pid=$1 name=$2 rc
  touch "$work/$name/control/stop"
  for _ in $(seq 150); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  rc=$?
  [ $rc = 0 ] || fail "client $name ended with code $rc"
}
stop_b() { stop_serving "$serve_b" b; serve_b=; }
# start_a LOG: client A serving, online.
start_a() {
  rm -f "$work/a/control"/*
  pfx a wine "$work/a/bin/peer_client.exe" serve --log "$(winpath "$1")" \
    --control "$(winpath "$work/a/control")" --limit 200 >>"$work/a/serve.out" 2>&1 </dev/null &
  serve_a=$!
  wait_line "$1" "session online status=1 " 30
}
stop_a() { stop_serving "$serve_a" a; serve_a=; }
# tool NAME ARGS...: a peer_client tool in the prefix of NAME.
tool() { local n=$1; shift; setup pfx "$n" timeout 60 wine "$work/$n/bin/peer_client.exe" "$@"; }
# call N [OPTIONS]: client A calls B; the result line goes to $line.
call() {
  local n=$1; shift
  local out="$work/a/call$n.txt"
  pfx a timeout 120 wine "$work/a/bin/peer_client.exe" call $B --out "$(winpath "$out")" \
    --log "$(winpath "$work/a/call$n.log")" --server-events "$(winpath "$data/events.log")" "$@" \
    >>"$work/a/call.out" 2>&1 </dev/null
  call_rc=$?
  line=$(cat "$out" 2>/dev/null)
  say "scenario $n: ${line:-no result} (exit $call_rc)"
}
# expect_call N WHAT METHOD STATE: the call succeeded with that method and
# connect state, and B took the notice (37) and fetched the details (17).
expect_call() {
  local n=$1 what=$2 method=$3 state=$4 before=$5
  ok=1   # left set for the caller
  local wait=10
  [ "$call_rc" = 0 ] || { ok=0; say "scenario $n: client A ended with code $call_rc"; }
  [ "$(field "$line" status)" = 0 ] || { ok=0; wait=2; say "scenario $n: status $(field "$line" status), not 0"; }
  [ "$(field "$line" method)" = "$method" ] || { ok=0; say "scenario $n: method $(field "$line" method), not $method"; }
  [ "$(field "$line" state)" = "$state" ] || { ok=0; say "scenario $n: connect state $(field "$line" state), not $state"; }
  if ! wait_line "$blog" "done code=37 status=0 uid=$A" $wait $((before + 1)); then
    ok=0; say "scenario $n: B logged no completion of code 37 from $A"
  fi
  if ! wait_line "$blog" "done code=17 status=0" $wait $((before17 + 1)); then
    ok=0; say "scenario $n: B did not fetch the details (17) after the notice"
  fi
  before17=$(count "done code=17 status=0" "$blog")
  if [ $ok = 1 ]; then pass "$n $what"; else fail "$n $what"; show "$work/a/call$n.log" 20; show "$blog" 20; fi
}
