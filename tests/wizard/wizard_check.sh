#!/usr/bin/env bash
# BIN WORK [HALF]: the registration wizard through the real program. A client
# started by the run command without an account (only the server list in
# its prefix) shows the wizard; the driver registers a new user, exports
# his key file on Finish and the program goes on into its main dialog; the
# next start has no wizard. A second fresh prefix takes the account over
# from that key file, and a session there logs in as that UID. A third
# takes the account with its contacts (groups and display names from the
# file, keys from the stand-in) after a file with another key was refused.
# The failures, the last of them a registration through an HTTP proxy set
# on the connection page after an attempt that found no stand-in.
# HALF: "accounts" runs the prefixes that take the account over (and the
# unlisted server), "failures" the failures, "both" (the default) both.
set -uo pipefail
bin=$1; work=$2; half=${3:-both}
case $half in accounts | failures | both) ;; *) echo "wizard_check: no half \"$half\" (accounts, failures or both)"; exit 2 ;; esac
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../scripts/run-lib.sh"
rm -rf "$work"; mkdir -p "$work/shared"
RUN_BIN=$bin
RUN_PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
port=$RUN_PORT
rc=0
fail() { echo "wizard_check: $*"; rc=1; }
finish() {
  bash "$here/../tether/proxies.sh" stop "$work/proxies" >/dev/null 2>&1
  for d in "$work"/*/; do [ -d "$d/wineprefix" ] || continue; RUN_DIR=${d%/}; run_stop >/dev/null 2>&1; done
}
trap finish EXIT

export WIZARD_PASSWORD=wizard-secret WIZARD_UID=50000
# driver CASE: the driver beside the running program, in the same prefix.
driver() {
  (cd "$bin" && VANTRY_TEST_TIMEOUT=280 VANTRY_WINE_RERUN=0 bash "$here/../harness/wine-run.sh" test_wizard_driver.exe \
     --gtest_color=no --gtest_filter="Wizard.$1")
}
# program_with CASE [any]: Vantry.exe as the run command runs it, and the
# driver; the program's exit code must be 0 unless "any" is given.
program_with() {
  run_program & local program=$!
  driver "$1" || fail "the driver's $1 failed"
  for _ in $(seq 300); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$program" 2>/dev/null; then fail "Vantry.exe still runs after $1"; kill "$program"; fi
  wait "$program"; local code=$?
  [ "$code" -eq 0 ] || [ "${2:-}" = any ] || fail "Vantry.exe ended with $code after $1"
}

# tool PROGRAM ARGS...: a program of the current run folder in its prefix.
tool() {
  (cd "$RUN_PROGRAMS" && wine "$@" </dev/null >>"$RUN_DIR/tools.out" 2>&1)
}

# A fresh prefix with the machine's server list naming the first stand-in.
listed_prefix() {
  RUN_DIR=$work/$1
  run_init && run_prefix && run_screen && run_install || { fail "the prefix $1 failed"; return 1; }
  tool vantry_server.exe machine --data "$(run_wpath "$server_data")" --name local --address 127.0.0.1 \
    --port "$port" || { fail "no server list in $1"; return 1; }
  cp "$bin/peer_client.exe" "$RUN_PROGRAMS/"
}

# fresh_client NAME SWITCHES: a client without an account in its own run
# folder, with a stand-in of its own started with SWITCHES.
fresh_client() {
  RUN_DIR=$work/$1
  RUN_PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
  RUN_SERVER_ARGS=$2
  run_start_new >/dev/null || { fail "the run command's start failed for $1"; return 1; }
  RUN_SERVER_ARGS=
}

if [ "$half" != failures ]; then
  # First prefix: a new user.
  RUN_DIR=$work/a
  run_start_new || { echo "wizard_check: the run command's start failed"; exit 1; }
  server_data=$RUN_DATA
  export WIZARD_KEY_FILE=$(run_wpath "$work/shared/new.vkf")
  program_with RegistersANewUserAndExportsTheKeyFile
  [ -s "$work/shared/new.vkf" ] || fail "no key file was written"
  [ "$(run_events "register $WIZARD_UID nick wizard[[:space:]]*$" "$server_data/events.log")" -gt 0 ] || fail "the stand-in holds no new user 'wizard'"
  grep -qa "wizard" "$work/shared/new.vkf" && fail "the key file shows the nick in clear"
  program_with TheNextStartGoesStraightIntoTheMainDialog

  # Second prefix: the same account taken over from the key file.
  RUN_DIR=$work/b
  run_init && run_prefix && run_screen && run_install || { echo "wizard_check: the second prefix failed"; exit 1; }
  (cd "$RUN_PROGRAMS" && wine vantry_server.exe machine --data "$(run_wpath "$server_data")" --name local \
     --address 127.0.0.1 --port "$port" </dev/null >"$work/b/machine.out" 2>&1) || fail "no server list in the second prefix"
  program_with SignsInWithTheKeyFile
  # A session of that prefix logs in as the UID with the stored key.
  cp "$bin/peer_client.exe" "$RUN_PROGRAMS/"
  mkdir -p "$work/b/control"
  before=$(run_events "handshake $WIZARD_UID status 1 " "$server_data/events.log")
  (cd "$RUN_PROGRAMS" && timeout 90 wine peer_client.exe serve --log "$(run_wpath "$work/b/serve.log")" \
     --control "$(run_wpath "$work/b/control")" --limit 60 >"$work/b/serve.out" 2>&1 </dev/null) &
  serve=$!
  for _ in $(seq 600); do grep -q "session online status=1 " "$work/b/serve.log" 2>/dev/null && break; sleep 0.1; done
  grep -q "session online status=1 " "$work/b/serve.log" 2>/dev/null || fail "no session online in the second prefix"
  touch "$work/b/control/stop"; wait "$serve"
  after=$(run_events "handshake $WIZARD_UID status 1 " "$server_data/events.log")
  [ "$after" -gt "$before" ] || fail "the stand-in saw no login of $WIZARD_UID from the second prefix"

  # The account's contacts: two users at the stand-in (their keys made here),
  # in the first prefix's list with groups and display names of its owner,
  # and that account's key file written by the program's key-file code.
  RUN_DIR=$work/a
  run_init
  cp "$bin/peer_client.exe" "$RUN_PROGRAMS/"
  wdata=$(run_wpath "$server_data")
  for c in "40002 Иван Работа Ваня" "40003 Ольга Друзья Оля"; do
    set -- $c
    tool peer_client.exe keyfile "$1" --password unused-secret --server 127.0.0.1 --port "$port" \
      --out "$(run_wpath "$work/shared/$1.vkf")" --public "$(run_wpath "$work/shared/$1.pub")" &&
    tool vantry_server.exe adduser --data "$wdata" --uid "$1" --nick "$2" --pubkey "$(run_wpath "$work/shared/$1.pub")" &&
    tool peer_client.exe addcontact "$1" --nick "$2" --pubkey "$(run_wpath "$work/shared/$1.pub")" --group "$3" \
      --display "$4" || fail "contact $1 was not made (see $RUN_DIR/tools.out)"
  done
  tool vantry_server.exe contacts --data "$wdata" --uid "$WIZARD_UID" --contact 40002 --contact 40003 ||
    fail "the stand-in's contacts of $WIZARD_UID were not made"
  tool peer_client.exe exportkey --password "$WIZARD_PASSWORD" --out "$(run_wpath "$work/shared/contacts.vkf")" ||
    fail "the key file with contacts was not written"

  # A third prefix: first a key file of that UID with another key (the
  # stand-in refuses it, 10116, no account), then the file with contacts.
  listed_prefix c && {
    tool peer_client.exe keyfile "$WIZARD_UID" --password "$WIZARD_PASSWORD" --server 127.0.0.1 --port "$port" \
      --out "$(run_wpath "$work/shared/other.vkf")" || fail "no key file with another key"
    export WIZARD_OTHER_KEY_FILE=$(run_wpath "$work/shared/other.vkf")
    refused=$(run_events "fetch $WIZARD_UID refused: not the key held for it" "$server_data/events.log")
    program_with AKeyFileWithAnotherKeyIsRefused any
    [ "$(run_events "fetch $WIZARD_UID refused: not the key held for it" "$server_data/events.log")" -gt "$refused" ] ||
      fail "the stand-in refused no fetch with another key"
    first_key=$WIZARD_KEY_FILE
    WIZARD_KEY_FILE=$(run_wpath "$work/shared/contacts.vkf")
    program_with SignsInWithTheKeyFile
    WIZARD_KEY_FILE=$first_key
    [ "$(run_events "fetch $WIZARD_UID: 2 contacts" "$server_data/events.log")" -gt 0 ] || fail "the stand-in handed out no two contacts"
    tool peer_client.exe contacts --out "$(run_wpath "$work/c/contacts.txt")" || fail "no contact list in the third prefix"
    iconv -f cp1251 -t utf-8 "$work/c/contacts.txt" > "$work/c/contacts.utf8" 2>/dev/null
    for c in "40002 Иван Работа Ваня" "40003 Ольга Друзья Оля"; do
      set -- $c
      key=$(od -An -tx1 -v "$work/shared/$1.pub" | tr -d ' \n')
      grep -qx "contact uid=$1 group=$3 nick=$2 display=$4 key=$key" "$work/c/contacts.utf8" ||
        fail "the third prefix does not hold contact $1 in $3 as $4 with the stand-in's key: $(cat "$work/c/contacts.utf8")"
    done
  }

  # A machine whose one server is listed under another address than the key file's.
  RUN_DIR=$work/unlisted
  run_init && run_prefix && run_screen && run_install || fail "the unlisted prefix failed"
  (cd "$RUN_PROGRAMS" && wine vantry_server.exe machine --data "$(run_wpath "$server_data")" --name other \
     --address localhost --port "$port" </dev/null >"$work/unlisted/machine.out" 2>&1) || fail "no server list (unlisted)"
  program_with AKeyFileOfAnUnlistedServerStopsTheSignIn any

fi

if [ "$half" != accounts ]; then
  # The failures: closed registration, a silent stand-in and Close, no stand-in.
  fresh_client closed "--registration closed" && program_with ClosedRegistrationClosesTheWizard any
  [ "$(run_events "register: closed")" -gt 0 ] || fail "the closed stand-in was not asked"
  fresh_client silent "--fault no-reply" && program_with CloseDuringASilentRegistrationCancelsIt any
  if fresh_client gone ""; then
    kill "$(run_server_pid)" 2>/dev/null; sleep 1
    program_with AnUnreachableServerGivesTheAdvice any
    # Again without the stand-in; once the attempt failed, the stand-in starts
    # on its port and page 8 sets the HTTP proxy (Basic) the next attempt takes.
    bash "$here/../tether/proxies.sh" start "$work/proxies" >"$work/proxies.out" 2>&1
    proxy_port=$(awk '$1 == "tinyproxy" {print $2}' "$work/proxies/ports" 2>/dev/null)
    if ! [[ "$proxy_port" =~ ^[0-9]+$ ]]; then
      fail "tinyproxy did not start: $(cat "$work/proxies.out")"
    else
      signals=$RUN_DIR/signals; mkdir -p "$signals"; rm -f "$signals"/*
      export WIZARD_SIGNALS=$(run_wpath "$signals") WIZARD_PROXY_PORT=$proxy_port
      export WIZARD_PROXY_USER=$(awk '$1 == "user" {print $2}' "$work/proxies/ports")
      export WIZARD_PROXY_PASSWORD=$(awk '$1 == "password" {print $2}' "$work/proxies/ports")
      (
        for _ in $(seq 1500); do [ -f "$signals/failed" ] && break; sleep 0.1; done
        [ -f "$signals/failed" ] && run_server >/dev/null && touch "$signals/ready" || exit 0
        # The registration's connection only: the main dialog's login follows it.
        for _ in $(seq 1500); do [ -f "$signals/registered" ] && break; sleep 0.1; done
        [ -f "$signals/registered" ] && cp "$work/proxies/tinyproxy.log" "$RUN_DIR/tinyproxy-registration.log" &&
          touch "$signals/noted"
      ) &
      starter=$!
      program_with AFailedAttemptRegistersThroughTheProxySetOnTheConnectionPage
      kill "$starter" 2>/dev/null; wait "$starter" 2>/dev/null
      grep -q "CONNECT 127.0.0.1:$RUN_PORT " "$RUN_DIR/tinyproxy-registration.log" 2>/dev/null ||
        fail "tinyproxy's log holds no CONNECT to the stand-in's port $RUN_PORT by the registration"
      [ "$(run_events "register $WIZARD_UID nick wizard[[:space:]]*$")" -gt 0 ] || fail "the proxied stand-in holds no new user"
    fi
  fi
fi

[ -n "${server_data:-}" ] && { echo "--- events.log"; cat "$server_data/events.log"; }
# A check that failed on a crashed wineserver (Wine's fault: the program and
# the driver hang without it) runs once more in new run folders.
if [ "$rc" -ne 0 ] && grep -qs "wineserver crashed" "$work"/*/wineprefix/.vantry-wineserver.log &&
   [ -z "${VANTRY_RUN_CHECK_AGAIN:-}" ]; then
  echo "wizard_check: a wineserver of the check crashed; running it again" >&2
  finish; trap - EXIT
  VANTRY_RUN_CHECK_AGAIN=1 exec bash "$0" "$@"
fi
exit $rc
