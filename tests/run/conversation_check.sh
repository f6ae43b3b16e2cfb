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
CHECK_SUITE=Conversation
. "$(dirname "$0")/check_steps.sh"
check_start conversation_check
phase ADoubleClickOnTheContactOpensHisComposeWindow && shot compose-window
phase ATypedRussianTextReachesThePeerAndIsShown && shot compose-sent
phase ThePeersAnswerAppearsInTheOpenWindow && shot compose-answer
phase WithTheWindowClosedTheNextAnswerBlinks && shot main-blinking
phase ADoubleClickOpensTheWaitingTextInTheIncomingWindow && shot incoming-window
phase ReplyOpensTheComposeWindowWithTheConversation && shot compose-reply
phase PostponeUnfoldsTheSendLaterPanel && shot compose-send-later
phase TheProgramEndsCleanlyWithItsWindowsOpen
check_end
echo "--- the peer's log"; iconv -f cp1251 -t utf-8 "$RUN_PEER_DIR/peer.log" 2>/dev/null | grep -a "reads\|said\|text uid" | cut -c1-200
exit $rc
