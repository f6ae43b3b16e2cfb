#!/usr/bin/env bash
# BIN WORK [SHOTS]: the program's tray icon with the run command's demo peer
# 40002 "Иван", from outside: Vantry.exe starts through the run command's
# steps in a fresh run folder WORK; the checker's phases, in the same
# prefix, find the icon (the shell holds it, Wine's notification area shows
# the online picture), open the tray menu with a right click, turn busy from
# the tray menu (the peer sees it, the icon shows the busy picture), hide the
# main window and bring it back with a left click, let the peer send a text
# (the icon blinks), open it with a left click (the compose window shows it)
# and exit (the icon is gone). A screenshot of each step goes to SHOTS
# (default WORK).
set -uo pipefail
bin=$1; work=$2; shots=${3:-$2}
CHECK_SUITE=Tray
. "$(dirname "$0")/check_steps.sh"
check_start tray_check
phase TheIconIsThereWithTheOnlinePicture; shot tray-online
# The menu's picture is taken while the phase holds it open.
rm -f "$work/menu.now" "$work/menu.now.done"
export VANTRY_SHOT_NOW=$(run_wpath "$work/menu.now")
phase ARightClickOnTheIconOpensTheTrayMenu & menu=$!
for _ in $(seq 600); do [ -e "$work/menu.now" ] && break; kill -0 "$menu" 2>/dev/null || break; sleep 0.1; done
[ -e "$work/menu.now" ] && shot tray-menu
touch "$work/menu.now.done"
wait "$menu" || rc=1
unset VANTRY_SHOT_NOW
phase TurningBusyFromTheTrayShowsTheBusyPicture; shot tray-busy
phase ALeftClickOnTheIconBringsBackTheHiddenMainWindow; shot tray-restored
phase AWaitingTextBlinksOnTheIcon; shot tray-blinking
phase ALeftClickOpensTheWaitingTextInTheComposeWindow; shot tray-compose
phase TheExitRemovesTheIconAndEndsTheProgram
check_end
exit $rc
