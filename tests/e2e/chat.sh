#!/usr/bin/env bash
# BIN WORK [SHOTS]: a live chat between two Vantry.exe clients, each in a
# prefix of its own: the run command's start gives the stand-in, A (40001,
# the demo account) and the account of B (40002, the demo peer's); B's
# demo peer is stopped and Vantry.exe runs in its prefix instead. From
# outside (test_run_window_check.exe's Chat phases, each in its client's
# prefix): A opens a chat to B with the contact menu's command and sends
# the invitation, B double-clicks the blinking contact and accepts, both
# chat windows open; A types 60 keys (stamped), B's watcher stamps each
# as its view shows it; what A typed is read back from B's window and what
# B types from A's; A closes, B is told the partner ended; both programs
# end cleanly. Prints the keystroke-to-display latency (median and p99)
# and keeps a screenshot of both chat windows in SHOTS (default WORK).
set -uo pipefail
bin=$1; work=$2; shots=${3:-$2}
CHECK_SUITE=Chat
. "$(dirname "$0")/../run/check_steps.sh"
started=$(date +%s)
check_start chat_check

# B: the demo peer goes, Vantry.exe comes, in the same prefix and account.
run_peer_stop
run_peer_pid >/dev/null && { echo "chat_check: the demo peer still runs"; exit 1; }
check_client_program "$RUN_PEER_DIR"
program_b=$client_program
trap 'kill $program_b 2>/dev/null; run_stop >/dev/null 2>&1' EXIT

# phase_b CASE: a phase in B's prefix, against B's program.
phase_b() {
  VANTRY_CHAT_PEER=$RUN_UID phase_at "$RUN_PEER_DIR" "$RUN_PEER_UID" "$1"
}
stamps="$work/stamps"
: > "$stamps.a"; : > "$stamps.b"; rm -f "$work/ready"
export VANTRY_CHAT_READY=$(run_wpath "$work/ready")

phase TheContactMenuOpensAChatInvitationThatGoesOut && shot chat-invitation-sent
phase_b TheBlinkingInvitationOpensAndAcceptOpensTheChatWindow
phase TheCallersChatWindowOpens
# The watcher in B polls while A types.
VANTRY_CHAT_STAMPS=$(run_wpath "$stamps.b") phase_b WatchesThePartnersKeysArrive & watcher=$!
VANTRY_CHAT_STAMPS=$(run_wpath "$stamps.a") phase TypesKeysAndStampsThem
wait "$watcher" || rc=1
phase TheCallerSeesWhatThePartnerTyped && shot chat-both-windows

# The latency of each key: shown (B) minus typed (A), one clock for both.
python3 - "$stamps.a" "$stamps.b" <<'PY' || rc=1
import sys
typed = {int(l.split()[1]): float(l.split()[2]) for l in open(sys.argv[1]) if l.startswith("typed")}
shown = {int(l.split()[1]): float(l.split()[2]) for l in open(sys.argv[2]) if l.startswith("shown")}
lat = sorted((shown[i] - typed[i]) / 1000.0 for i in typed if i in shown)
if len(lat) < 50:
    print("chat_check: only %d keys paired" % len(lat)); sys.exit(1)
p99 = lat[min(len(lat) - 1, int(round(0.99 * (len(lat) - 1))))]
print("chat_check: keystroke-to-display latency over %d keys: median %.2f ms, p99 %.2f ms, min %.2f, max %.2f"
      % (len(lat), lat[len(lat) // 2], p99, lat[0], lat[-1]))
PY

phase ClosingEndsTheChatOnBothSides
# The box on B's side, on the screen while it shows.
ask="$work/shot-ask"; rm -f "$ask" "$ask.done"
VANTRY_CHAT_SHOT_ASK=$(run_wpath "$ask") phase_b ThePartnerIsToldTheChatEnded & told=$!
for _ in $(seq 300); do [ -e "$ask" ] && { shot chat-partner-told; touch "$ask.done"; break; }; kill -0 "$told" 2>/dev/null || break; sleep 0.1; done
wait "$told" || rc=1
phase_b TheProgramEndsCleanly
phase TheProgramEndsCleanly
check_end
echo "chat_check: $(( $(date +%s) - started )) s in all"
exit $rc
