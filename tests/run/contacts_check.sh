#!/usr/bin/env bash
# BIN WORK [SHOTS]: managing contacts with the run command's program, from
# outside: Vantry.exe starts through the run command's steps in a fresh run
# folder WORK, with a third user 40004 "Пётр" at the stand-in (who lists
# the account). The checker's phases, in the same prefix, add 40004 by UID
# through the add-contact dialog into a new group "Друзья" (he shows there
# with his presence), block the demo peer 40002 through his contact menu's command
# (his text is refused: the peer's log says status=7), unblock him (his
# next text arrives: status=0), delete 40003, and export the contact list
# to a new file. The program ends; a second account 40005 with 40002 and
# 40004 in one group is made in the same prefix, the program starts with
# it, imports the file and shows 40002 in "Работа" and 40004 in the default
# in "Друзья", as the first account had them. A screenshot of each step goes to
# SHOTS (default WORK).
set -uo pipefail
bin=$1; work=$2; shots=${3:-$2}
CHECK_SUITE=Contacts
. "$(dirname "$0")/check_steps.sh"
check_start contacts_check
wdata=$(run_wpath "$RUN_DATA")
# 40004's key is made in a scratch copy of the peer's prefix, whose account stays as it is.
scratch="$work/scratch-prefix"
cp -a "$RUN_PEER_DIR/wineprefix" "$scratch" && rm -f "$scratch"/.vantry-wineserver.*
(cd "$RUN_PEER_DIR/bin" && WINEPREFIX="$scratch" wine vantry_server.exe adduser --data "$wdata" --uid 40004 --nick "Пётр" \
   --one-way "$RUN_UID" --client-registry --port "$RUN_PORT" </dev/null >>"$RUN_DATA/contacts.out" 2>&1)
made=$?
WINEPREFIX="$scratch" wineserver -k 2>/dev/null; rm -rf "$scratch"
[ $made -eq 0 ] || { echo "contacts_check: 40004 could not be made"; cat "$RUN_DATA/contacts.out"; exit 1; }
export VANTRY_EVENTS=$(run_wpath "$RUN_DATA/events.log")
vrl="$work/list.vrl"
rm -f "$vrl"
export VANTRY_VRL=$(run_wpath "$vrl")

# The phases ask for screenshots in between (VANTRY_SHOT_DIR) as well.
shot_asks_start

CHECK_SUITE= phase Presence.ThePeerSeesTheProgramOnline
phase TheAddContactDialogAddsAUserByUid && shot added
phase ABlockedPeersTextIsRefused && shot blocked
phase TheIgnoreListShowsTheBlockedPeer
phase TheAddressBookShowsTheAddedUser
phase AnUnblockedPeersTextArrives && shot unblocked
phase DeleteRemovesTheContactOnTheServerAndInTheTree && shot deleted
phase ExportWritesTheListToANewFile && shot exported
phase TheProgramEndsCleanly
check_end

# The second account of the prefix: the same two contacts, in one group.
(cd "$RUN_PROGRAMS" && wine vantry_server.exe adduser --data "$wdata" --uid 40005 --nick "Второй" --contact "$RUN_PEER_UID" \
   --contact 40004 --client-registry --port "$RUN_PORT" </dev/null >>"$RUN_DATA/contacts.out" 2>&1) ||
  { echo "contacts_check: 40005 could not be made"; cat "$RUN_DATA/contacts.out"; exit 1; }
check_launch
phase ImportIntoAnotherAccountShowsTheSameGroups && shot imported
phase TheProgramEndsCleanly
check_end
shot_asks_stop
echo "--- the peer's log"; iconv -f cp1251 -t utf-8 "$RUN_PEER_DIR/peer.log" 2>/dev/null | grep -a "said" | cut -c1-200
echo "--- the stand-in's log"; grep -a -E "lookup|filter|remove|blocked by" "$RUN_DATA/events.log" | cut -c1-200
exit $rc
