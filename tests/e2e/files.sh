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
e2e_name=files
A=40721; B=40722
. "$(cd "$(dirname "$0")" && pwd)/two_clients.sh" "$@"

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
  [ "$(count "^[0-9]+ relay pipe" "$data/events.log")" = 0 ] || fail "1 the set went through the relay"
  check 1 "a set arrives directly" 1
else
  fail "1 a set arrives directly"; say "client B did not come online"; show "$blog"; show "$work/server.out"
fi

# 2: through the relay only (method bit 8).
if start_receiving 2; then
  # The pipe names its legs in the order they came in.
  pipes=$(count "^[0-9]+ relay pipe ($A and $B|$B and $A) open" "$data/events.log")
  send 2 --methods 8
  [ "$(count "^[0-9]+ relay pipe ($A and $B|$B and $A) open" "$data/events.log")" -gt "$pipes" ] || fail "2 the set went through no relay pipe"
  check 2 "a set arrives through the relay" 1
else
  fail "2 a set arrives through the relay"; show "$blog"
fi

# 3: the relay cuts the first pipe 20 MB in; the second attempt resumes.
if restart_server --fault cut-relay=20000000 && start_receiving 3; then
  send 3 --methods 8 --attempts 3
  wait_line "$data/events.log" "^[0-9]+ relay pipe cut after 20000000 bytes" 5 || say "scenario 3: the stand-in logged no cut"
  [ "$(count "^files attempt=1 result=5\$" "$work/a/files3.txt")" = 1 ] || say "scenario 3: the first attempt did not end with 5"
  check 3 "a cut transfer resumes with the same id" 2
else
  fail "3 a cut transfer resumes with the same id"; show "$blog"
fi

say "$passes passed, $failures failed"
[ $failures -eq 0 ] && [ $passes -eq 3 ]
