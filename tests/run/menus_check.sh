#!/usr/bin/env bash
# BIN WORK [SHOTS]: the main window's menus against the run command's demo
# peer 40002 "Иван", from outside: Vantry.exe starts through the run
# command's steps in a fresh run folder WORK; the checker's phases, in the
# same prefix, open the main menu and close it, open the status menu and
# choose "Занят" (the peer sees the account busy), right-click the contact
# (his menu opens where clicked) and choose "&Сообщение" (his compose window
# opens). A screenshot of each open menu goes to SHOTS (default WORK).
set -uo pipefail
bin=$1; work=$2; shots=${3:-$2}
. "$(dirname "$0")/check_steps.sh"
check_start menus_check
# The tree with the peer online first: the program is logged in.
phase Presence.ThePeerSeesTheProgramOnline
phase Menus.TheMainMenuOpensUnderItsButton && shot main-menu
phase Menus.EscapeClosesTheOpenMenu
phase Menus.TheStatusMenuOpensUnderItsButton && shot status-menu
phase Menus.BusyFromTheStatusMenuReachesThePeer
phase Menus.ARightClickOnTheContactOpensHisMenuThere && shot context-menu
phase Menus.TheMessageItemOpensHisComposeWindow && shot context-menu-compose
phase Conversation.TheProgramEndsCleanlyWithItsWindowsOpen
check_end
echo "--- the peer's log"; iconv -f cp1251 -t utf-8 "$RUN_PEER_DIR/peer.log" 2>/dev/null | grep -a "view status" | cut -c1-200
exit $rc
