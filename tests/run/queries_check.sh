#!/usr/bin/env bash
# BIN WORK [SHOTS]: the queries another process sends the running program,
# from outside: Vantry.exe starts through the run command's steps (with its
# demo peer 40002 "Иван") in a fresh run folder WORK; the checker, in the
# same prefix, asks the four WM_COPYDATA queries (the online list holds
# 40002 "Иван"), sends malformed ones (the program keeps answering), and
# opens the about box with the main window's system-menu command; a
# screenshot of the box goes to SHOTS (default WORK).
set -uo pipefail
bin=$1; work=$2; shots=${3:-$2}
. "$(dirname "$0")/check_steps.sh"
check_start queries_check
phase Queries.TheFourQueriesAreAnsweredWithTheOnlineContactIvan
phase Queries.MalformedRequestsAreIgnoredAndTheNextQueryIsStillAnswered
phase Queries.TheSystemMenusAboutItemShowsTheAboutBox && shot about-box
phase Queries.TheAboutBoxClosesWithOk
phase Conversation.TheProgramEndsCleanlyWithItsWindowsOpen
check_end
exit $rc
