#!/usr/bin/env bash
# BIN WORK READY: files from client A to client B, each in a prefix of its
# own, the stand-in in a third (the set-up is the one tests/e2e/peers.sh
# makes). B serves and accepts every transfer into a folder of its own;
# A sends one set: nested folders, an empty folder, an empty file, Cyrillic
# names, files of 1 MiB and 64 MiB.
#   1 direct:  the set arrives equal (sha256, names, sizes, times within 2 s)
#   2 relay:   the same through the server's relay only
#   3 resume:  the stand-in cuts the first relay pipe in the data part; the
#              second attempt (same package, same transfer id) completes it
# After each: both histories hold the transfer, no temporary package is left
# on B's side.
set -uo pipefail
bin=$1; work=$2; ready=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../harness/wine-env.sh"
# The transaction manager's window needs a display: the harness's virtual screen.
if [ -z "${DISPLAY:-}" ] && [ -f "$bin/../.services/display" ]; then
  DISPLAY=$(cat "$bin/../.services/display")
fi
export DISPLAY

A=40721; B=40722
failures=0
passes=0

say() { echo "files: [${SECONDS}s] $*"; }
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

# --- the set -------------------------------------------------------------------
set_dir="$work/set"
rm -rf "$set_dir"
mkdir -p "$set_dir/Отчёты/вложенная/глубже" "$set_dir/empty folder" "$set_dir/docs"
: > "$set_dir/пустой.txt"
head -c 1048576 /dev/urandom > "$set_dir/docs/one MiB.bin"
head -c 67108864 /dev/urandom > "$set_dir/Отчёты/вложенная/big.bin"
echo "глубоко" > "$set_dir/Отчёты/вложенная/глубже/заметка.txt"
echo "plain" > "$set_dir/docs/readme.txt"
touch -d '2024-03-05 10:20:30' "$set_dir/docs/readme.txt"

# listing DIR: relative path, kind, size and sha256 of everything below DIR.
listing() {
  (cd "$1" && find . -mindepth 1 | LC_ALL=C sort | while read -r p; do
    if [ -d "$p" ]; then echo "$p dir"; else echo "$p $(stat -c %s "$p") $(sha256sum < "$p" | cut -d' ' -f1)"; fi
  done)
}
# times_close A B: every file's modification time within 2 s.
times_close() {
  (cd "$1" && find . -type f) | while read -r p; do
    local a b
    a=$(stat -c %Y "$1/$p"); b=$(stat -c %Y "$2/$p" 2>/dev/null || echo 0)
    [ $((a > b ? a - b : b - a)) -le 2 ] || { echo "$p"; return 1; }
  done
}
want=$(listing "$set_dir")

# send N OPTIONS...: A sends the set to B; the lines go to $work/a/files$N.txt.
send() {
  local n=$1; shift
  local out="$work/a/files$n.txt"
  pfx a timeout 900 wine "$work/a/bin/peer_client.exe" sendfiles $B --from "$(winpath "$set_dir")" \
    --out "$(winpath "$out")" --log "$(winpath "$work/a/files$n.log")" "$@" >>"$work/a/files.out" 2>&1 </dev/null
  send_rc=$?
  say "scenario $n: $(tr '\n' ' ' < "$out" 2>/dev/null) (exit $send_rc)"
}
# start_receiving N: B serves and takes files into $work/b/recv$N.
start_receiving() {
  local n=$1
  blog="$work/b/serve$n.log"
  rm -rf "$work/b/recv$n"; mkdir -p "$work/b/recv$n"
  rm -f "$work/b/control"/*
  pfx b wine "$work/b/bin/peer_client.exe" serve --log "$(winpath "$blog")" \
    --control "$(winpath "$work/b/control")" --limit 900 --receive "$(winpath "$work/b/recv$n")" \
    >>"$work/b/serve.out" 2>&1 </dev/null &
  serve_b=$!
  wait_line "$blog" "session online status=1 " 30
}
# check N WHAT ATTEMPTS: the last attempt ended 0 after ATTEMPTS attempts; B
# took it whole; both histories hold it; no working package on B's side.
check() {
  local n=$1 what=$2 attempts=$3 ok=1
  local out="$work/a/files$n.txt"
  [ "$send_rc" = 0 ] || { ok=0; say "scenario $n: client A ended with code $send_rc"; }
  [ "$(count "^files attempt=$attempts result=0\$" "$out")" = 1 ] || { ok=0; say "scenario $n: no success at attempt $attempts"; }
  [ "$(count "^files attempt=" "$out")" = "$attempts" ] || { ok=0; say "scenario $n: $(count "^files attempt=" "$out") attempts, not $attempts"; }
  wait_line "$blog" "files received result=0" 60 || { ok=0; say "scenario $n: B did not finish the transfer"; }
  stop_b
  local got; got=$(listing "$work/b/recv$n")
  [ "$got" = "$want" ] || { ok=0; say "scenario $n: B's files differ"; diff <(echo "$want") <(echo "$got") | head -20; }
  local late; late=$(times_close "$set_dir" "$work/b/recv$n") || { ok=0; say "scenario $n: the time of $late is off by more than 2 s"; }
  [ -z "$(find "$work/b" -name '*_0_i.vtp' 2>/dev/null)" ] || { ok=0; say "scenario $n: a temporary package is left on B's side"; }
  tool a history $B --kind 33 --out "$(winpath "$work/a/history$n.txt")"
  tool b history $A --kind 33 --out "$(winpath "$work/b/history$n.txt")"
  [ "$(count "kind=33 out=1 " "$work/a/history$n.txt")" -ge 1 ] || { ok=0; say "scenario $n: A's history holds no sent transfer"; show "$work/a/history$n.txt"; }
  [ "$(count "kind=33 out=0 " "$work/b/history$n.txt")" -ge 1 ] || { ok=0; say "scenario $n: B's history holds no received transfer"; show "$work/b/history$n.txt"; }
  if [ $ok = 1 ]; then pass "$n $what"; else fail "$n $what"; show "$work/a/files$n.log" 20; show "$blog" 30; fi
}

# 1: direct.
if start_receiving 1; then
  send 1
  [ "$(count "relay pipe" "$data/events.log")" = 0 ] || fail "1 the set went through the relay"
  check 1 "a set arrives directly" 1
else
  fail "1 a set arrives directly"; say "client B did not come online"; show "$blog"; show "$work/server.out"
fi

# 2: through the relay only (method bit 8).
if start_receiving 2; then
  # The pipe names its legs in the order they came in.
  pipes=$(count "relay pipe ($A and $B|$B and $A) open" "$data/events.log")
  send 2 --methods 8
  [ "$(count "relay pipe ($A and $B|$B and $A) open" "$data/events.log")" -gt "$pipes" ] || fail "2 the set went through no relay pipe"
  check 2 "a set arrives through the relay" 1
else
  fail "2 a set arrives through the relay"; show "$blog"
fi

# 3: the relay cuts the first pipe 20 MB in; the second attempt resumes.
if restart_server --fault cut-relay=20000000 && start_receiving 3; then
  send 3 --methods 8 --attempts 3
  wait_line "$data/events.log" "relay pipe cut after 20000000 bytes" 5 || say "scenario 3: the stand-in logged no cut"
  [ "$(count "^files attempt=1 result=5\$" "$work/a/files3.txt")" = 1 ] || say "scenario 3: the first attempt did not end with 5"
  check 3 "a cut transfer resumes with the same id" 2
else
  fail "3 a cut transfer resumes with the same id"; show "$blog"
fi

say "$passes passed, $failures failed"
[ $failures -eq 0 ] && [ $passes -eq 3 ]
