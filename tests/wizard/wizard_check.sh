#!/usr/bin/env bash
# BIN WORK: the registration wizard through the real program. A client
# started by the run command without an account (only the server list in
# its prefix) shows the wizard; the driver registers a new user, exports
# his key file on Finish and the program goes on into its main dialog; the
# next start has no wizard. A second fresh prefix takes the account over
# from that key file, and a session there logs in as that UID.
set -uo pipefail
bin=$1; work=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../scripts/run-lib.sh"
rm -rf "$work"; mkdir -p "$work/shared"
RUN_BIN=$bin
RUN_PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
port=$RUN_PORT
rc=0
fail() { echo "wizard_check: $*"; rc=1; }
finish() {
  for d in "$work"/*/; do [ -d "$d/wineprefix" ] || continue; RUN_DIR=${d%/}; run_stop >/dev/null 2>&1; done
}
trap finish EXIT

export WIZARD_PASSWORD=wizard-secret WIZARD_UID=50000
# driver CASE: the driver beside the running program, in the same prefix.
driver() {
  (cd "$bin" && VANTRY_TEST_TIMEOUT=280 bash "$here/../harness/wine-run.sh" test_wizard_driver.exe \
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

# fresh_client NAME SWITCHES: a client without an account in its own run
# folder, with a stand-in of its own started with SWITCHES.
fresh_client() {
  RUN_DIR=$work/$1
  RUN_PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
  RUN_SERVER_ARGS=$2
  run_start_new >/dev/null || { fail "the run command's start failed for $1"; return 1; }
  RUN_SERVER_ARGS=
}

# First prefix: a new user.
RUN_DIR=$work/a
run_start_new || { echo "wizard_check: the run command's start failed"; exit 1; }
server_data=$RUN_DATA
export WIZARD_KEY_FILE=$(run_wpath "$work/shared/new.vkf")
program_with RegistersANewUserAndExportsTheKeyFile
[ -s "$work/shared/new.vkf" ] || fail "no key file was written"
grep -q "register $WIZARD_UID nick wizard" "$server_data/events.log" || fail "the stand-in holds no new user 'wizard'"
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
before=$(grep -c "handshake $WIZARD_UID status 1 " "$server_data/events.log")
(cd "$RUN_PROGRAMS" && timeout 90 wine peer_client.exe serve --log "$(run_wpath "$work/b/serve.log")" \
   --control "$(run_wpath "$work/b/control")" --limit 60 >"$work/b/serve.out" 2>&1 </dev/null) &
serve=$!
for _ in $(seq 600); do grep -q "session online status=1 " "$work/b/serve.log" 2>/dev/null && break; sleep 0.1; done
grep -q "session online status=1 " "$work/b/serve.log" 2>/dev/null || fail "no session online in the second prefix"
touch "$work/b/control/stop"; wait "$serve"
after=$(grep -c "handshake $WIZARD_UID status 1 " "$server_data/events.log")
[ "$after" -gt "$before" ] || fail "the stand-in saw no login of $WIZARD_UID from the second prefix"

# The failures: closed registration, a silent stand-in and Close, no stand-in.
fresh_client closed "--registration closed" && program_with ClosedRegistrationClosesTheWizard any
grep -q "register: closed" "$RUN_DATA/events.log" || fail "the closed stand-in was not asked"
fresh_client silent "--fault no-reply" && program_with CloseDuringASilentRegistrationCancelsIt any
if fresh_client gone ""; then
  kill "$(run_server_pid)" 2>/dev/null; sleep 1
  program_with AnUnreachableServerGivesTheAdvice any
fi
# A machine whose one server is listed under another address than the key file's.
RUN_DIR=$work/unlisted
run_init && run_prefix && run_screen && run_install || fail "the unlisted prefix failed"
(cd "$RUN_PROGRAMS" && wine vantry_server.exe machine --data "$(run_wpath "$server_data")" --name other \
   --address localhost --port "$port" </dev/null >"$work/unlisted/machine.out" 2>&1) || fail "no server list (unlisted)"
program_with AKeyFileOfAnUnlistedServerStopsTheSignIn any

echo "--- events.log"; cat "$server_data/events.log"
exit $rc
