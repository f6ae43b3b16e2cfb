#!/usr/bin/env bash
# BIN WORK [SHOTS]: a conference of three: A (40001, the run command's demo
# account), the demo peer 40002 "Иван" (the running peer_client, who joins
# when invited and answers every line) and a second Vantry.exe client B
# (40004 "Пётр", listed by A and listing A) in a prefix of its own. From
# outside (test_run_window_check.exe's phases, each in its client's
# prefix): A opens the creation page from the conference tool button,
# creates the conference and chooses both in the invite dialog; B opens
# the blinking invitation and joins from it; A's line reaches Иван's log
# and B's window, B's line A's window and Иван's log, Иван's answers show
# in both windows; A goes offline (B sees him unreachable), closes the
# window keeping it and restarts: the window comes back, joins again, and
# its next line reaches B. Both programs end cleanly. A screenshot of each
# step, both windows on it, goes to SHOTS (default WORK).
set -uo pipefail
started=$(date +%s)
bin=$1; work=$2; shots=${3:-$2}
CHECK_SUITE=ConferenceOfThree
. "$(dirname "$0")/../run/check_steps.sh"
check_prepare conference_of_three
# B: his own prefix and program folder in the run folder.
second="$work/second" second_uid=40004
trap 'kill ${program:-} ${program_b:-} 2>/dev/null; WINEPREFIX="$second/wineprefix" wineserver -k 2>/dev/null; run_stop >/dev/null 2>&1' EXIT
check_client "$second" "$second_uid" "Пётр" --contact "$RUN_UID" || exit 1
check_launch
check_client_program "$second"
program_b=$client_program
export VANTRY_SECOND_UID=$second_uid
# phase_b CASE: a phase in B's prefix, against B's program.
phase_b() { phase_at "$second" "$second_uid" "$1"; }

CHECK_SUITE=Conference phase TheToolButtonOpensTheCreationPage && shot three-create
CHECK_SUITE=Conference phase CreateOpensTheWindowAndItsInviteDialog
phase BothAreChosenInTheInviteDialog && shot three-invite
phase OkInvitesBoth && shot three-invited
phase_b TheBlinkingInvitationOpens && shot three-invitation
phase_b JoinFromTheInvitationOpensTheWindow && shot three-joined
phase ALineReachesBothAndIvanAnswersIt
phase_b TheHostsLineIsShownAndItsOwnGoesOut
phase TheSecondClientsLineIsShown && shot three-lines
CHECK_SUITE=Conference phase ClosedOfflineAndYesToRejoinItIsKept
phase_b TheHostIsShownUnreachable && shot three-host-away
CHECK_SUITE=Conference phase TheProgramEndsCleanly
check_end
# A's second start: the stored conference comes back once online.
check_launch
VANTRY_CONF_MEMBERS=3 CHECK_SUITE=Conference phase AfterTheRestartTheWindowComesBackJoined
phase TheRestoredWindowShowsAllThree
phase_b TheLineAfterTheRestartIsShown && shot three-restored
CHECK_SUITE=Conference phase_b TheProgramEndsCleanly
CHECK_SUITE=Conference phase TheProgramEndsCleanly
check_end "$program_b"
check_end
echo "--- the peer's log"; iconv -f cp1251 -t utf-8 "$RUN_PEER_DIR/peer.log" 2>/dev/null | grep -a "conference" | cut -c1-200
echo "conference_of_three: $(( $(date +%s) - started )) s in all"
exit $rc
