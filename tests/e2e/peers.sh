#!/usr/bin/env bash
# BIN WORK READY: two clients that hold each other, each in a prefix of its
# own (copies of the ready test prefix READY, each with its own wineserver)
# and a program folder of its own (the account's database lives beside the
# program), and the stand-in in a third prefix. Client B serves; client A
# calls it once per scenario, and each scenario checks the lines the two
# clients wrote:
#   1 direct:    both listen on loopback: method 1, connect state 1
#   2 call-back: B closes direct connections: the call-back wins, method 3, state 2
#   3 relay:     A may use only the server's relay: method 4, state 2
#   4 presence:  B goes away and comes back; A's contact list follows the pushes
#   5 blocked:   B holds A on its ignore list: the call fails, B takes nothing
#   6 text:      A's text reaches B directly; A's history holds it as sent
#   7 text:      every direct way closed: the text goes through the server once,
#                and the next one goes there without a direct attempt
#   8 text:      B offline: three texts come to B in order at his next login
#   9 text:      B blocks A: B takes nothing of A's text
#  10 restart:   B starts again: his unread texts come back from his history
#  11 outbox:    A's outbox goes out when A connects or B comes online, once;
#                an only-online item waits while B is offline, a refused one stays
#  12 system:    a text from the server is kept from "СИСТЕМА"; one with the
#                marker leaves no trace
e2e_name=peers
A=40711; B=40712
. "$(cd "$(dirname "$0")" && pwd)/two_clients.sh" "$@"
ok=0

blog="$work/b/serve1.log"
if ! start_b "$blog"; then
  say "client B did not come online"; show "$blog"; show "$work/b/serve.out"; show "$work/server.out"
  exit 1
fi
before17=0

# 1: direct, both on loopback.
before=$(count "done code=37 status=0 uid=$A" "$blog")
call 1
expect_call 1 "direct connection" 1 1 "$before"
direct_ok=$ok

# 3: only the relay may be used.
before=$(count "done code=37 status=0 uid=$A" "$blog")
call 3 --methods 8
expect_call 3 "relay through the server" 4 2 "$before"

# 2: B closes every direct connection; the race itself finds the call-back.
touch "$work/b/control/refuse-direct"
wait_line "$blog" "control refuse-direct=1" 10
before=$(count "done code=37 status=0 uid=$A" "$blog")
refused=$(count "refused direct" "$blog")
call 2
expect_call 2 "call-back when the direct ways are closed" 3 2 "$before"
if [ "$(count "refused direct" "$blog")" -le "$refused" ]; then
  fail "2 the direct ways were tried first"; say "scenario 2: B refused no direct connection"
fi
rm -f "$work/b/control/refuse-direct"
wait_line "$blog" "control refuse-direct=0" 10

# 4: presence. A serves and watches B's status in its contact list.
alog="$work/a/serve.log"
pfx a wine "$work/a/bin/peer_client.exe" serve --log "$(winpath "$alog")" \
  --control "$(winpath "$work/a/control")" --limit 120 >>"$work/a/serve.out" 2>&1 </dev/null &
serve_a=$!
ok=1
wait_line "$alog" "session online status=1 " 30 || { ok=0; say "scenario 4: A did not come online"; }
wait_line "$alog" "view status uid=$B status=1" 15 || { ok=0; say "scenario 4: A's list never showed B online"; }
echo 3 >"$work/b/control/status"
wait_line "$blog" "session online status=3 " 15 || { ok=0; say "scenario 4: B's away status was not accepted"; }
wait_line "$alog" "view status uid=$B status=3" 15 || { ok=0; say "scenario 4: A's list did not show B away"; }
echo 1 >"$work/b/control/status"
wait_line "$alog" "view status uid=$B status=1" 15 2 || { ok=0; say "scenario 4: A's list did not show B back online"; }
if [ $ok = 1 ]; then pass "4 presence follows the pushes"; else fail "4 presence follows the pushes"; show "$alog" 20; fi
stop_serving "$serve_a" a; serve_a=

# text N [OPTIONS]: client A sends texts to B; its lines go to $tlines.
text() {
  local n=$1; shift
  local out="$work/a/text$n.txt"
  pfx a timeout 150 wine "$work/a/bin/peer_client.exe" text $B --out "$(winpath "$out")" \
    --log "$(winpath "$work/a/text$n.log")" "$@" >>"$work/a/text.out" 2>&1 </dev/null
  text_rc=$?
  tlines=$(cat "$out" 2>/dev/null)
  say "scenario $n: ${tlines//$'\n'/ | } (exit $text_rc)"
}
# expect_text N I STATUS DIRECT FELLBACK QUEUED: what the I-th text's line says.
expect_text() {
  local n=$1 l
  l=$(sed -n "${2}p" <<<"$tlines")
  [ "$text_rc" = 0 ] || { ok=0; say "scenario $n: client A ended with code $text_rc"; }
  for kv in "status=$3" "direct=$4" "fellback=$5" "queued=$6"; do
    [ "$(field "$l" "${kv%%=*}")" = "${kv#*=}" ] || { ok=0; say "scenario $n: text $2: ${kv%%=*} $(field "$l" "${kv%%=*}"), not ${kv#*=}"; }
  done
}
# The lines of B's log for A's text I.
btext() { echo "text uid=$A time=[0-9]+ text=EN:text-$1\$"; }

# 6: a text straight to B.
ok=1
before=$(count "$(btext 1)" "$blog")
sounds=$(count "sound event=2$" "$blog")
text 6
sent6=$(date +%s)
expect_text 6 1 0 1 0 0
wait_line "$blog" "$(btext 1)" 10 $((before + 1)) || { ok=0; say "scenario 6: B holds no item of the text"; }
# The program's event window played the text's event (2) for it.
wait_line "$blog" "sound event=2$" 10 $((sounds + 1)) || { ok=0; say "scenario 6: B's event window played nothing for the text"; }
[ "$(count "history code=12 uid=$B out=1" "$work/a/text6.log")" = 1 ] || { ok=0; say "scenario 6: A's history does not hold the text once"; }
if [ $ok = 1 ]; then pass "6 a direct text"; else fail "6 a direct text"; show "$work/a/text6.log" 20; show "$blog" 20; fi

# 7: B closes direct connections, and A's races may try nothing else.
touch "$work/b/control/refuse-direct"
wait_line "$blog" "control refuse-direct=1" 10
ok=1
before1=$(count "$(btext 1)" "$blog"); before2=$(count "$(btext 2)" "$blog")
# The receiver drops a text of the same sender, send second and words as a
# resend: scenario 6's "text-1" must lie in an earlier second.
while [ "$(date +%s)" -le "$sent6" ]; do sleep 0.05; done
text 7 --count 2 --methods 1
expect_text 7 1 0 1 1 1
expect_text 7 2 0 0 0 1
wait_line "$blog" "$(btext 2)" 10 $((before2 + 1)) || { ok=0; say "scenario 7: the second text did not reach B"; }
sleep 1
[ "$(count "$(btext 1)" "$blog")" = $((before1 + 1)) ] || { ok=0; say "scenario 7: B holds the first text $(( $(count "$(btext 1)" "$blog") - before1 )) times, not once"; }
[ "$(count "$(btext 2)" "$blog")" = $((before2 + 1)) ] || { ok=0; say "scenario 7: B holds the second text more than once"; }
[ "$(count "history code=12 uid=$B out=1" "$work/a/text7.log")" = 2 ] || { ok=0; say "scenario 7: A's history does not hold both texts"; }
if [ $ok = 1 ]; then pass "7 texts through the server when no direct way is open"; else fail "7 texts through the server when no direct way is open"; show "$work/a/text7.log" 20; show "$blog" 20; fi
rm -f "$work/b/control/refuse-direct"
wait_line "$blog" "control refuse-direct=0" 10

# 8: B offline; the server keeps the texts for his next login.
stop_b
ok=1
text 8 --count 3 --wait-peer 0
for i in 1 2 3; do expect_text 8 $i 0 0 0 1; done
blog="$work/b/serve3.log"
if start_b "$blog"; then
  wait_line "$blog" "$(btext 3)" 20 || { ok=0; say "scenario 8: the third text did not reach B"; }
  order=$(grep -oE "text uid=$A time=[0-9]+ text=EN:text-[0-9]+" "$blog" | sed -E 's/.*text-//' | tr '\n' ' ')
  [ "$order" = "1 2 3 " ] || { ok=0; say "scenario 8: B got the texts as: $order"; }
  [ "$(count "item code=12 uid=$A" "$blog")" = 3 ] || { ok=0; say "scenario 8: B holds $(count "item code=12 uid=$A" "$blog") items, not 3"; }
else
  ok=0; say "scenario 8: client B did not come online again"
fi
if [ $ok = 1 ]; then pass "8 texts kept for an offline user come in order"; else fail "8 texts kept for an offline user come in order"; show "$work/a/text8.log" 20; show "$blog" 20; fi

# 10: B starts again. What he took and has not read is in his history,
# unread, and comes back as waiting items with text, time and history id.
stop_b
ok=1
tool b history $A --out "$(winpath "$work/b/history10.txt")"
took=$(grep -hoE "text uid=$A time=[0-9]+ text=EN:text-[0-9]+" "$work/b/serve1.log" "$work/b/serve3.log" |
  sed -E 's/^text uid=[0-9]+ //' | sort)
kept=$(grep -oE "uid=$A id=[0-9]+ kind=12 out=0 checked=0 time=[0-9]+ name=alice text=EN:text-[0-9]+" \
  "$work/b/history10.txt" | sed -E 's/.* time=([0-9]+) name=alice (text=.*)/time=\1 \2/' | sort)
[ -n "$took" ] && [ "$took" = "$kept" ] ||
  { ok=0; say "scenario 10: B took [${took//$'\n'/ }] but his history holds unread [${kept//$'\n'/ }]"; }
ids=$(grep -oE "uid=$A id=[0-9]+ kind=12 out=0 checked=0" "$work/b/history10.txt" | sed -E 's/.* id=([0-9]+) .*/\1/' | sort -n)
blog="$work/b/serve4.log"
if start_b "$blog"; then
  back=$(grep -oE "unread-says uid=$A time=[0-9]+ text=EN:text-[0-9]+" "$blog" | sed -E 's/^unread-says uid=[0-9]+ //' | sort)
  [ "$back" = "$kept" ] || { ok=0; say "scenario 10: back as waiting items: [${back//$'\n'/ }], not [${kept//$'\n'/ }]"; }
  backids=$(grep -oE "unread code=12 uid=$A history=[0-9]+" "$blog" | sed 's/.*history=//' | sort -n)
  [ -n "$ids" ] && [ "$backids" = "$ids" ] || { ok=0; say "scenario 10: history ids [${backids//$'\n'/ }], not [${ids//$'\n'/ }]"; }
  [ "$(count "^[0-9]+ item code=" "$blog")" = 0 ] || { ok=0; say "scenario 10: B took new items at his start"; }
else
  ok=0; say "scenario 10: client B did not come online again"
fi
if [ $ok = 1 ]; then pass "10 unread texts come back after a restart"; else fail "10 unread texts come back after a restart"; show "$work/b/history10.txt" 20; show "$blog" 20; fi

# 11: A's outbox, sent by the program's event window.
otext() { echo "^[0-9]+ text uid=$A time=[0-9]+ text=EN:$1\$"; }
outbox_of() { tool a outbox-list "$1" --out "$(winpath "$work/a/outbox.txt")"; cat "$work/a/outbox.txt"; }
ok=1
# a) B online: an only-online item goes when A connects (the connect and B's
# online record come together), once, and leaves the outbox.
tool a outbox $B --text EN:outbox-1 --only-online 1
if start_a "$work/a/serve11a.log"; then
  wait_line "$blog" "$(otext outbox-1)" 30 || { ok=0; say "scenario 11: B did not get the outbox text"; }
  sleep 3
  [ "$(count "$(otext outbox-1)" "$blog")" -le 1 ] || { ok=0; say "scenario 11: the outbox text came $(count "$(otext outbox-1)" "$blog") times"; }
else
  ok=0; say "scenario 11: client A did not come online"
fi
stop_a
[ -z "$(outbox_of $B)" ] || { ok=0; say "scenario 11: the sent item is still in A's outbox"; }
# b) B offline: an only-online item waits; an item to a user the server does
# not know is refused and stays.
stop_b
G=40799
tool a addcontact $G --nick ghost --pubkey "$(winpath "$work/a/alice.pub")"
tool a outbox $B --text EN:outbox-2 --only-online 1
tool a outbox $G --text EN:outbox-ghost
refused=$(count "^[0-9]+ text $A to $G .*result [1-9]" "$data/events.log")
if start_a "$work/a/serve11b.log"; then
  wait_line "$data/events.log" "^[0-9]+ text $A to $G .*result [1-9]" 20 $((refused + 1)) ||
    { ok=0; say "scenario 11: the item to $G was not sent"; }
  sleep 2
else
  ok=0; say "scenario 11: client A did not come online"
fi
stop_a
[ "$(outbox_of $B | grep -c 'text=EN:outbox-2$')" = 1 ] || { ok=0; say "scenario 11: the only-online item did not wait for B"; }
[ "$(outbox_of $G | grep -c 'text=EN:outbox-ghost$')" = 1 ] || { ok=0; say "scenario 11: the refused item left the outbox"; }
# c) B comes online while A is: the waiting item goes then, once.
if start_a "$work/a/serve11c.log"; then
  blog="$work/b/serve5.log"
  if start_b "$blog"; then
    wait_line "$blog" "$(otext outbox-2)" 30 || { ok=0; say "scenario 11: B did not get the waiting item when he came online"; }
    sleep 3
    [ "$(count "$(otext outbox-2)" "$blog")" = 1 ] || { ok=0; say "scenario 11: the waiting item came $(count "$(otext outbox-2)" "$blog") times"; }
  else
    ok=0; say "scenario 11: client B did not come online again"
  fi
  stop_a
else
  ok=0; say "scenario 11: client A did not come online"
fi
[ -z "$(outbox_of $B)" ] || { ok=0; say "scenario 11: the item sent at B's online time is still in A's outbox"; }
if [ $ok = 1 ]; then pass "11 the outbox goes out once and keeps what was not delivered"; else fail "11 the outbox goes out once and keeps what was not delivered"; show "$work/a/serve11a.log" 15; show "$work/a/serve11c.log" 15; show "$blog" 20; fi

# 5: B blocks A (in its own database, before it starts again).
stop_b
setup pfx b timeout 60 wine "$work/b/bin/peer_client.exe" block $A
blog="$work/b/serve2.log"
if start_b "$blog"; then
  call 5
  ok=1
  # A refusal says something only where the same call works unblocked.
  [ "$direct_ok" = 1 ] || { ok=0; say "scenario 5: cannot be judged, the call failed to an unblocking peer too (scenario 1)"; }
  status=$(field "$line" status)
  [ -n "$status" ] && [ "$status" != 0 ] || { ok=0; say "scenario 5: the call to a peer that blocks us ended with status ${status:-none}"; }
  [ "$status" != -1 ] || { ok=0; say "scenario 5: the call did not run ($(field "$line" reason))"; }
  [ "$call_rc" = 0 ] || { ok=0; say "scenario 5: client A ended with code $call_rc"; }
  # No way was opened (a key exchange with a blocked sender is already too much),
  # and the failed race left the contact not directly reachable.
  [ "$(field "$line" method)" = 0 ] || { ok=0; say "scenario 5: a connection was made (method $(field "$line" method))"; }
  [ "$(field "$line" state)" = 2 ] || { ok=0; say "scenario 5: connect state $(field "$line" state) after a failed race, not 2"; }
  sleep 1
  [ "$(count "done code=" "$blog")" -eq "$(count "done code=(9|10) " "$blog")" ] ||
    { ok=0; say "scenario 5: B completed work other than status lists"; }
  [ "$(count "done code=37" "$blog")" -eq 0 ] || { ok=0; say "scenario 5: B took the notice of a blocked sender"; }
  # The call reached B, which dropped it: not a call that failed on its way.
  [ "$(count "incoming failed" "$blog")" -ge 1 ] || { ok=0; say "scenario 5: B dropped no connection of A's"; }
  if [ $ok = 1 ]; then pass "5 a blocked sender gets nothing"; else fail "5 a blocked sender gets nothing"; show "$work/a/call5.log" 20; show "$blog" 20; fi
  # 9: a text from the blocked sender: sent (the server takes it), B keeps nothing.
  ok=1
  text 9
  expect_text 9 1 0 1 1 1
  sleep 2
  [ "$(count "(item|text|history|window) .*uid=$A" "$blog")" -eq 0 ] ||
    { ok=0; say "scenario 9: B stored or showed something of A's"; }
  [ "$(count "item code=12" "$blog")" -eq 0 ] || { ok=0; say "scenario 9: B took the text of a blocked sender"; }
  if [ $ok = 1 ]; then pass "9 a blocked sender's text leaves nothing"; else fail "9 a blocked sender's text leaves nothing"; show "$work/a/text9.log" 20; show "$blog" 20; fi
  stop_b
else
  fail "5 a blocked sender gets nothing"; say "scenario 5: client B did not come online again"; show "$blog"
fi

# 12: texts from the server itself: kept as from "СИСТЕМА"; one with the
# marker is a control text that leaves no trace.
ok=1
system_name=$(printf 'СИСТЕМА' | iconv -f utf-8 -t cp1251)
if restart_server --system-text EN:server-notice; then
  blog="$work/b/serve6.log"
  if start_b "$blog"; then
    # Kept among the system items, not in a contact's list.
    wait_line "$blog" "^[0-9]+ history code=12 uid=1 out=0 " 20 || { ok=0; say "scenario 12: B did not store the system text"; }
    stop_b
    tool b history 1 --out "$(winpath "$work/b/history12.txt")"
    [ "$(LC_ALL=C grep -c "uid=1 id=[0-9]* kind=12 out=0 checked=0 time=[0-9]* name=$system_name text=EN:server-notice\$" "$work/b/history12.txt")" = 1 ] ||
      { ok=0; say "scenario 12: B's history does not hold the system text from СИСТЕМА"; show "$work/b/history12.txt"; }
  else
    ok=0; say "scenario 12: client B did not come online"
  fi
else
  ok=0; say "scenario 12: the stand-in did not start again"
fi
if [ $ok = 1 ] && restart_server --system-text EN:server-marked --system-marker; then
  blog="$work/b/serve7.log"
  if start_b "$blog"; then
    wait_line "$data/events.log" "^[0-9]+ system text to $B \(marked\): pushed" 20 || { ok=0; say "scenario 12: the stand-in pushed no marked text"; }
    sleep 2
    stop_b
    [ "$(count "^[0-9]+ (history|item|text) .*uid=1( |\$)" "$blog")" = 0 ] || { ok=0; say "scenario 12: B took the marked text"; }
    tool b history 1 --out "$(winpath "$work/b/history12b.txt")"
    [ "$(grep -c 'server-marked' "$work/b/history12b.txt")" = 0 ] || { ok=0; say "scenario 12: the marked text is in B's history"; }
  else
    ok=0; say "scenario 12: client B did not come online"
  fi
else
  ok=0
fi
if [ $ok = 1 ]; then pass "12 system texts"; else fail "12 system texts"; show "$blog" 20; fi

say "$passes passed, $failures failed"
[ $failures -eq 0 ] && [ $passes -eq 12 ]
