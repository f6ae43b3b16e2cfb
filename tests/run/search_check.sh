#!/usr/bin/env bash
# BIN WORK [SHOTS]: the user search and the user details against the run
# command's demo, from outside: Vantry.exe starts through the run command's
# steps in a fresh run folder WORK; the checker's phases, in the same
# prefix, open the search from its tool button and find 40002 "Иван" by
# his nick, search again with a wildcard (both demo peers), open 40002's
# details from the results and fetch his picture on the Picture tab (his
# client answers with the picture the run command drew for him). A
# screenshot of each step goes to SHOTS (default WORK).
set -uo pipefail
bin=$1; work=$2; shots=${3:-$2}
. "$(dirname "$0")/check_steps.sh"
check_start search_check
phase Presence.ThePeerSeesTheProgramOnline
phase Search.TheToolButtonOpensTheSearchAndHisNickFindsIvan && shot search-ivan
phase Search.NewSearchWithAWildcardFindsBothDemoPeers && shot search-wildcard
phase Search.InfoOpensIvansDetailsAndHisPictureComesFromHim && shot details-picture
phase Search.TheWindowsCloseAndTheProgramEndsCleanly
check_end
echo "--- the stand-in's searches"; grep -a "search " "$RUN_DATA/events.log" 2>/dev/null | cut -c1-200
echo "--- the peer's answers"; grep -a "code=35" "$RUN_PEER_DIR/peer.log" 2>/dev/null | cut -c1-200
exit $rc
