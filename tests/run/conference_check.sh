#!/usr/bin/env bash
# BIN WORK [SHOTS]: a conference with the run command's demo peer 40002
# "Иван", from outside: Vantry.exe starts through the run command's steps
# in a fresh run folder WORK; the checker's phases, in the same prefix,
# open the creation page from the conference tool button, create the
# conference, choose Иван in the invite dialog (the peer joins), send a
# line (the peer's log shows it as typed, its answer shows in the window),
# go offline and close the window with Yes to the rejoin question; the
# program starts again, and the conference window comes back and joins.
# A screenshot of each step goes to SHOTS (default WORK).
set -uo pipefail
bin=$1; work=$2; shots=${3:-$2}
CHECK_SUITE=Conference
. "$(dirname "$0")/check_steps.sh"
check_start conference_check
phase TheToolButtonOpensTheCreationPage && shot conference-create
phase CreateOpensTheWindowAndItsInviteDialog && shot conference-invite
phase IvanChosenInTheInviteDialogJoins && shot conference-joined
phase ALineReachesIvanAndHisAnswerIsShown && shot conference-lines
phase ClosedOfflineAndYesToRejoinItIsKept && shot conference-closed
phase TheProgramEndsCleanly
check_end
# The second start: the stored conference comes back once online.
check_launch
phase AfterTheRestartTheWindowComesBackJoined && shot conference-restored
phase TheProgramEndsCleanly
check_end
echo "--- the peer's log"; iconv -f cp1251 -t utf-8 "$RUN_PEER_DIR/peer.log" 2>/dev/null | grep -a "conference" | cut -c1-200
exit $rc
