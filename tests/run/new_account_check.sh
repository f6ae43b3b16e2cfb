#!/usr/bin/env bash
# BIN WORK [SHOTS]: a new user's road to his first contact, from outside.
# Vantry.exe starts as "run.sh new" starts it (no account; the demo users
# 40002 "Иван", online, and 40003 "Ольга" at the stand-in) in a fresh run
# folder WORK; the wizard's driver registers a new user through the wizard
# and leaves the program in his main dialog with an empty list. 40002 then
# adds him (his client restarted with him in its list), and the checker's phases, in
# the same prefix: the search finds 40002 by his nick and both demo users
# by a wildcard; Add from the results puts 40002 into a new group
# "Знакомые", online; his contact menu opens his details and his picture;
# he is blocked (his text is refused, his log says status=7) and
# unblocked (status=0); the list goes to a file; he is deleted. A third
# account of the prefix with 40002 in its default group imports the file
# and shows him in "Знакомые". A screenshot of each step goes to SHOTS
# (default WORK).
set -uo pipefail
bin=$1; work=$2; shots=${3:-$2}
. "$(dirname "$0")/check_steps.sh"
started=$(date +%s)
check_start new_account_check new
shot_asks_start
export VANTRY_EVENTS=$(run_wpath "$RUN_DATA/events.log")
export WIZARD_PASSWORD=new-account-secret WIZARD_KEY_FILE=$(run_wpath "$work/new.vkf")
CHECK_EXE=test_wizard_driver.exe CHECK_SUITE=Wizard phase RegistersANewUserAndGoesOnInTheMainDialog ||
  { shot wizard-failed; check_end; exit 1; }
account=$(grep -aoE "^[0-9]+ register [0-9]+ nick wizard" "$RUN_DATA/events.log" | awk '{print $3}' | tail -1)
[[ "$account" =~ ^[0-9]+$ ]] || { echo "new_account_check: the stand-in registered nobody"; rc=1; check_end; exit 1; }
echo "new_account_check: registered as $account after $(( $(date +%s) - started )) s"
export VANTRY_MAIN_TITLE=$account
wdata=$(run_wpath "$RUN_DATA")
# 40002 adds the new user while he is offline, as his client would: the
# stand-in's list and his client's database (the new user's key, without
# which his client takes no direct connection from him) hold him; online
# again, he serves as before.
run_peer_stop
run_peer_tool contacts --data "$wdata" --uid "$RUN_PEER_UID" --one-way "$account" --client-registry ||
  { echo "new_account_check: 40002 does not list $account"; cat "$RUN_DATA/peers.out"; rc=1; }
run_peer
grep -q 'session online' "$RUN_PEER_DIR/peer.log" 2>/dev/null || { echo "new_account_check: 40002 did not come back online"; rc=1; }
vrl="$work/list.vrl"
rm -f "$vrl"
export VANTRY_VRL=$(run_wpath "$vrl")

CHECK_SUITE=NewAccount phase TheListOfTheNewAccountIsEmpty && shot empty-list
CHECK_SUITE=Search phase TheToolButtonOpensTheSearchAndHisNickFindsIvan && shot search-ivan
CHECK_SUITE=Search phase NewSearchWithAWildcardFindsBothDemoPeers && shot search-wildcard
CHECK_SUITE=NewAccount phase AddFromTheResultsPutsIvanOnlineIntoANewGroup && shot added
CHECK_SUITE=NewAccount phase HisMenusUserInfoOpensHisDetailsWithHisPicture
CHECK_SUITE=Contacts phase ABlockedPeersTextIsRefused && shot blocked
CHECK_SUITE=Contacts phase AnUnblockedPeersTextArrives && shot unblocked
CHECK_SUITE=Contacts phase ExportWritesTheListToANewFile && shot exported
CHECK_SUITE=Contacts phase DeleteRemovesThePeerOnTheServerAndInTheTree && shot deleted
CHECK_SUITE=Contacts phase TheProgramEndsCleanly
check_end

# The third account of the prefix: 40002 in its default group.
third=40006
(cd "$RUN_PROGRAMS" && wine vantry_server.exe adduser --data "$wdata" --uid "$third" --nick "Третий" --contact "$RUN_PEER_UID" \
   --client-registry --port "$RUN_PORT" </dev/null >>"$RUN_DATA/new_account.out" 2>&1) ||
  { echo "new_account_check: $third could not be made"; cat "$RUN_DATA/new_account.out"; exit 1; }
export VANTRY_MAIN_TITLE=$third
check_launch
CHECK_SUITE=NewAccount phase ImportIntoAThirdAccountPutsIvanIntoHisGroup && shot imported
CHECK_SUITE=Contacts phase TheProgramEndsCleanly
check_end
shot_asks_stop
echo "--- the peer's log"; iconv -f cp1251 -t utf-8 "$RUN_PEER_DIR/peer.log" 2>/dev/null | grep -a -E "said|code=35" | cut -c1-200
echo "--- the stand-in's log"; grep -a -E "register|search |lookup|filter|remove|blocked by" "$RUN_DATA/events.log" | cut -c1-200
echo "new_account_check: done after $(( $(date +%s) - started )) s"
exit $rc
