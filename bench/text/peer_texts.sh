#!/usr/bin/env bash
# Texts between two clients on the program's own wiring, for bench_text:
# peer_client A and B, each in a copy of this prefix ($WINEPREFIX) with a
# program folder of its own (the account's database lives beside the
# program), and the stand-in in this prefix. A sends with the program's
# sender; B serves.
#
#   peer_texts.sh WORK BIN LATER FIRST
#
# WORK (made here, emptied at the end but for the results): later.txt, one
# run of A with 1 + LATER texts (the first with the connection race, the
# others after it); first.txt, FIRST more runs of one text each, every run a
# fresh login of A, so B's connect state is untried again; setup.out; and
# done, written last, holding 0 or the reason it stopped.
set -uo pipefail
work=$1; bin=$2; later=$3; first=$4
mkdir -p "$work"
export WINEARCH=win32 WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export LC_ALL=ru_RU.UTF-8
home=$WINEPREFIX
# The transaction manager's window needs a display: the harness's screen when none is set.
if [ -z "${DISPLAY:-}" ] && [ -s "$(dirname "$home")/.services/display" ]; then
  DISPLAY=$(cat "$(dirname "$home")/.services/display")
fi
export DISPLAY
A=41001; B=41002
serve_b=; server=

finish() {
  [ -n "$serve_b" ] && { touch "$work/b/control/stop"; for _ in $(seq 100); do kill -0 "$serve_b" 2>/dev/null || break; sleep 0.1; done; kill "$serve_b" 2>/dev/null; wait "$serve_b" 2>/dev/null; }
  [ -n "$server" ] && { kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; }
  for n in a b; do
    [ -d "$work/$n/prefix" ] || continue
    WINEPREFIX="$work/$n/prefix" wineserver -k 2>/dev/null
    WINEPREFIX="$work/$n/prefix" wineserver -w 2>/dev/null
  done
  rm -rf "$work"/{a,b}/prefix "$work"/{a,b}/bin
}
stop() { echo "$1" > "$work/done.tmp"; finish; mv "$work/done.tmp" "$work/done"; exit 0; }
trap 'stop interrupted' INT TERM

winpath() { local p=$1; echo "Z:${p//\//\\}"; }
pfx() { local n=$1; shift; WINEPREFIX="$work/$n/prefix" "$@"; }
setup() { "$@" >>"$work/setup.out" 2>&1 </dev/null || stop "set-up failed: $*"; }
wait_for() { local file=$1 re=$2 limit=$3 i; for ((i = 0; i < limit * 10; i++)); do grep -qE "$re" "$file" 2>/dev/null && return 0; sleep 0.1; done; return 1; }

mkdir -p "$work"
for n in a b; do
  mkdir -p "$work/$n/bin" "$work/$n/control"
  cp -a "$home" "$work/$n/prefix" && rm -f "$work/$n/prefix"/.vantry-wineserver.* || stop "no copy of $home"
  cp "$bin"/*.dll "$bin/peer_client.exe" "$bin/vantry_server.exe" "$work/$n/bin/" || stop "no programs in $bin"
  pfx "$n" setsid wineserver -p >/dev/null 2>&1 </dev/null
done

data="$work/server-data"
mkdir -p "$data"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
setup pfx b timeout 60 wine "$work/b/bin/vantry_server.exe" adduser --data "$(winpath "$data")" --uid $B --nick bob \
  --client-registry --port "$port"
setup pfx a timeout 60 wine "$work/a/bin/vantry_server.exe" adduser --data "$(winpath "$data")" --uid $A --nick alice \
  --contact $B --client-registry --port "$port"
setup pfx a timeout 60 wine "$work/a/bin/peer_client.exe" pubkey --out "$(winpath "$work/a/alice.pub")"
setup pfx b timeout 60 wine "$work/b/bin/peer_client.exe" addcontact $A --nick alice \
  --pubkey "$(winpath "$work/a/alice.pub")"

wine "$bin/vantry_server.exe" --port "$port" --data "$(winpath "$data")" >>"$work/server.out" 2>&1 </dev/null &
server=$!
wait_for "$data/server.port" . 20 || stop "the stand-in did not start"

pfx b wine "$work/b/bin/peer_client.exe" serve --log "$(winpath "$work/b/serve.log")" \
  --control "$(winpath "$work/b/control")" --limit 1800 >>"$work/b/serve.out" 2>&1 </dev/null &
serve_b=$!
wait_for "$work/b/serve.log" "session online status=1 " 60 || stop "client B did not come online"

# Each run is bounded: a text's completion comes within a minute.
pfx a timeout $((120 + later)) wine "$work/a/bin/peer_client.exe" text $B --count $((later + 1)) \
  --out "$(winpath "$work/later.txt")" >>"$work/a/text.out" 2>&1 </dev/null
: > "$work/first.txt"
for ((i = 0; i < first; i++)); do
  pfx a timeout 120 wine "$work/a/bin/peer_client.exe" text $B --out "$(winpath "$work/a/first.txt")" \
    >>"$work/a/text.out" 2>&1 </dev/null
  cat "$work/a/first.txt" >> "$work/first.txt" 2>/dev/null
  rm -f "$work/a/first.txt"
done
stop 0
