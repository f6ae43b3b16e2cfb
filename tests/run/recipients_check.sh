#!/usr/bin/env bash
# BIN WORK [SHOTS]: the compose window's recipients with the run command's
# demo, from outside: Vantry.exe starts through the run command's steps in
# a fresh run folder WORK; the checker's phases, in the same prefix,
# double-click 40002 "Иван" (his compose window opens), press Next (the
# check-box tree unfolds below with Иван checked), click the box of the
# offline 40003 "Ольга", type a Russian text and send it once: Иван's client
# reads it (the peer's log) and the stand-in keeps it for Ольга (its events
# log). A screenshot of each step goes to SHOTS (default WORK).
set -uo pipefail
bin=$1; work=$2; shots=${3:-$2}
CHECK_SUITE=Recipients
. "$(dirname "$0")/check_steps.sh"
check_start recipients_check
export VANTRY_EVENTS=$(run_wpath "$RUN_DATA/events.log")
phase NextOpensTheCheckBoxTreeOfIvansComposeWindow && shot compose-recipients
phase OneSendReachesIvanAndTheCheckedOfflineOlga && shot compose-recipients-sent
phase TheProgramEndsCleanlyWithThePanelOpen
check_end
echo "--- the peer's log"; iconv -f cp1251 -t utf-8 "$RUN_PEER_DIR/peer.log" 2>/dev/null | grep -a "reads" | cut -c1-200
echo "--- the stand-in's texts"; iconv -f cp1251 -t utf-8 "$RUN_DATA/events.log" 2>/dev/null | grep -a " text 40001 to " | cut -c1-200
exit $rc
