#!/usr/bin/env bash
# BIN WORK [SHOTS]: a conversation with the run command's demo peer 40002
# "Иван", from outside: Vantry.exe starts through the run command's steps
# in a fresh run folder WORK; the checker's phases, in the same prefix,
# double-click the contact (its compose window opens), type a Russian text
# and send it (the peer's log shows it as typed), let the peer answer (the
# answer appears in the open window), close the window (the next answer
# makes the contact blink), double-click again (the incoming window shows
# it) and reply (the compose window opens with the conversation, and
# Postpone unfolds the send-later panel). A
# screenshot of each window goes to SHOTS (default WORK).
set -uo pipefail
bin=$1; work=$2; shots=${3:-$2}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../scripts/run-lib.sh"
rm -rf "$work"
RUN_BIN=$bin
RUN_DIR=$work
RUN_DEMO_PEERS=1
RUN_PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
finish() { run_stop >/dev/null 2>&1; }
trap finish EXIT
run_start >/dev/null || { echo "conversation_check: the run command's start failed"; exit 1; }
mkdir -p "$shots"
export VANTRY_PEER_LOG=$(run_wpath "$RUN_PEER_DIR/peer.log")
export VANTRY_PEER_CONTROL=$(run_wpath "$RUN_PEER_DIR/control")

rc=0
phase() {
  (cd "$bin" && VANTRY_TEST_TIMEOUT=200 bash "$here/../harness/wine-run.sh" test_run_window_check.exe \
     --gtest_color=no --gtest_filter="Conversation.$1") || { echo "conversation_check: phase $1 failed"; rc=1; return 1; }
}
shot() {
  command -v import >/dev/null || return 0
  import -window root "$shots/$1.png" 2>/dev/null && echo "conversation_check: screenshot $shots/$1.png"
}

# The peer is online at the stand-in before the program logs in.
for _ in $(seq 100); do [ "$(run_events "login $RUN_PEER_UID status ")" -gt 0 ] && break; sleep 0.1; done
run_program & program=$!
phase ADoubleClickOnTheContactOpensHisComposeWindow && shot compose-window
phase ATypedRussianTextReachesThePeerAndIsShown && shot compose-sent
phase ThePeersAnswerAppearsInTheOpenWindow && shot compose-answer
phase WithTheWindowClosedTheNextAnswerBlinks && shot main-blinking
phase ADoubleClickOpensTheWaitingTextInTheIncomingWindow && shot incoming-window
phase ReplyOpensTheComposeWindowWithTheConversation && shot compose-reply
phase PostponeUnfoldsTheSendLaterPanel && shot compose-send-later
phase TheProgramEndsCleanlyWithItsWindowsOpen
for _ in $(seq 150); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$program" 2>/dev/null; then
  echo "conversation_check: Vantry.exe still runs"; rc=1; kill "$program"
else
  wait "$program"; code=$?
  echo "conversation_check: the program returned $code"; [ "$code" -eq 0 ] || rc=1
fi
echo "--- the peer's log"; iconv -f cp1251 -t utf-8 "$RUN_PEER_DIR/peer.log" 2>/dev/null | grep -a "reads\|said\|text uid" | cut -c1-200
exit $rc
