#!/usr/bin/env bash
# BIN WORK: accounts that adduser and contacts write for a client, in a
# prefix of their own under WORK (they write the product's own registry
# values) with copies of the programs (the local database lives beside
# them). A is added holding B before B is a user; "contacts" then writes B
# into A's database (in the group it names), and refuses an account the
# prefix does not hold and a group name the list cannot take.
set -uo pipefail
bin=$1; work=$2
here=$(cd "$(dirname "$0")" && pwd)
export WINEPREFIX="$work/prefix"
. "$here/../harness/wine-env.sh"
bash "$here/../harness/prefix.sh" >/dev/null || { echo "accounts: no prefix"; exit 1; }
setsid wineserver -p >/dev/null 2>&1 </dev/null &
sleep 0.3
wine cmd /c exit 0 >/dev/null 2>&1 </dev/null || true

rm -rf "$work/bin" "$work/data"; mkdir -p "$work/bin" "$work/data"
cp "$bin"/*.dll "$bin/vantry_server.exe" "$bin/test_server_accounts_check.exe" "$work/bin/" || exit 1
cd "$work/bin"
wdata=$(winepath -w "$work/data")
A=41501; B=41502
rc=0
step() {   # NAME EXPECTED-EXIT COMMAND...: runs the command, checks its exit code
  local name=$1 want=$2; shift 2
  "$@" >"$work/$name.out" 2>&1 </dev/null
  local got=$?
  if [ "$got" -ne "$want" ]; then echo "accounts: $name exited $got, not $want"; cat "$work/$name.out"; rc=1; fi
}
check() {  # MODE: the account as the client's own database holds it
  VANTRY_ACCOUNT_CHECK=$1 bash "$here/../harness/wine-run.sh" ./test_server_accounts_check.exe --gtest_color=no \
    || rc=1
}
step add-a 0 wine ./vantry_server.exe adduser --data "$wdata" --uid $A --nick alice --contact $B --client-registry
grep -q "contact $B is no user yet" "$work/add-a.out" || { echo "accounts: no note of the missing contact"; rc=1; }
check before
step key 0 wine ./vantry_server.exe serverkey --data "$wdata" --out "$(winepath -w "$work/b.pub")"
step add-b 0 wine ./vantry_server.exe adduser --data "$wdata" --uid $B --nick bob --pubkey "$(winepath -w "$work/b.pub")"
step wrong-account 1 wine ./vantry_server.exe contacts --data "$wdata" --uid $B --client-registry
grep -q "account is $A, not $B" "$work/wrong-account.out" || { echo "accounts: no word of the other account"; rc=1; }
step no-user 1 wine ./vantry_server.exe contacts --data "$wdata" --uid 41999 --client-registry
step refresh 0 wine ./vantry_server.exe contacts --data "$wdata" --uid $A --group $B "Работа" --client-registry
step bad-group 2 wine ./vantry_server.exe contacts --data "$wdata" --uid $A --group $B "a|b" --client-registry
VANTRY_ACCOUNT_KEY="$(winepath -w "$work/b.pub")" check after
wineserver -k 2>/dev/null; wineserver -w 2>/dev/null
exit $rc
