#!/usr/bin/env bash
# BIN WORK [SHOTS]: file transfers with the run command's demo peer 40002
# "Иван", from outside: Vantry.exe starts through the run command's steps
# in a fresh run folder WORK; the checker's phases, in the same prefix,
# select the contact and press the File transfer button (the file window
# opens), put a folder of this script on the clipboard and press Paste (the
# set shows its size), type a note and send (the progress bar moves, the
# peer takes the set, the success box closes with OK); the peer then offers
# a folder of its own (its control file sendfiles): the contact blinks, a
# double click opens the offer with its tree, Browse chooses C:\Приём as
# the folder, Accept brings the files (the progress bar moves) into a dated
# folder there, the success box closes with No. Then the peer refuses
# direct connections and ignores call-backs (its control files), so that a
# third set goes through the stand-in's relay, which cuts its first pipe
# to carry 80 MB (--fault cut-relay): the window says the connection broke
# and Send is usable; Send again goes on where the cut left it (Resuming
# files), the success box closes with OK; the peer's log shows the set
# offered twice under one transfer id, the second time asking for less.
# The program ends cleanly. This script compares both sides' folders byte
# for byte, empty folders included. A screenshot of each step goes to
# SHOTS (default WORK).
set -uo pipefail
bin=$1; work=$2; shots=${3:-$2}
CHECK_SUITE=Files
. "$(dirname "$0")/check_steps.sh"
started=$(date +%s)
# The relay for file transfers (server flag 2) and its cut, beyond the
# 67 MB sets: only the third set's pipe reaches it, whatever way the others go.
cut=80000000
RUN_SERVER_ARGS="--server-flags 2 --fault cut-relay=$cut"
check_start files_check

# The sets: nested folders, empty ones, an empty file, Cyrillic names, 64 MiB of random bytes.
sets="$work/sets"
send="$sets/send/Отчёт"
mkdir -p "$send/пустая" "$send/данные/вложенная/глубже"
echo "Привет, это файл." > "$send/файл.txt"
: > "$send/пустой.txt"
echo "plain text" > "$send/readme.txt"
echo "глубоко внутри" > "$send/данные/вложенная/глубже/заметка.txt"
head -c 67108864 /dev/urandom > "$send/данные/big.bin"
offer="$sets/offer"
mkdir -p "$offer/Фото/лето" "$offer/Фото/пустая папка" "$offer/Документы"
head -c 67108864 /dev/urandom > "$offer/Фото/лето/море.bin"
echo "договор" > "$offer/Документы/договор.txt"
echo "1. хлеб" > "$offer/список.txt"
resume="$sets/resume/Архив"
mkdir -p "$resume/пустая"
head -c 100663296 /dev/urandom > "$resume/архив.bin"
echo "после обрыва" > "$resume/заметка.txt"
# folders DIR [PREFIX]: the folders below DIR, '|' between them, '\' inside.
folders() { (cd "$1" && find . -mindepth 1 -type d | sed "s|^\./|${2:-}|; s|/|\\\\|g" | paste -sd'|'); }
export VANTRY_SEND_SET=$(run_wpath "$send")
export VANTRY_SEND_FOLDERS="Отчёт|$(folders "$send" 'Отчёт/')"
export VANTRY_SEND_SET_BYTES=$(find "$send" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
export VANTRY_SEND_SET_FILES=$(find "$send" -type f | wc -l)
export VANTRY_OFFER_FOLDERS=$(folders "$offer")
export VANTRY_RESUME_SET=$(run_wpath "$resume")
export VANTRY_RESUME_SET_BYTES=$(find "$resume" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
export VANTRY_RESUME_SET_FILES=$(find "$resume" -type f | wc -l)
receive_name="Приём"
receive="$WINEPREFIX/drive_c/$receive_name"
mkdir -p "$receive"
export VANTRY_RECEIVE_NAME=$receive_name
export VANTRY_RECEIVE_BASE="C:\\$receive_name"
asks="$work/shot-requests"
mkdir -p "$asks"
export VANTRY_SHOT_DIR=$(run_wpath "$asks")
echo "files_check: sets ready after $(( $(date +%s) - started )) s"

# phase_shots CASE: the phase, with the screenshots it asks for while it runs.
phase_shots() {
  phase "$1" & local pid=$!
  while kill -0 "$pid" 2>/dev/null; do take_asked_shots; sleep 0.1; done
  wait "$pid" || rc=1
}
# same A B WHAT: the folders are equal, byte for byte, empty folders included.
same() {
  if diff -r "$1" "$2" >"$work/diff.out" 2>&1; then
    echo "files_check: $3: equal ($(find "$2" | wc -l) entries)"
  else
    echo "files_check: $3: the folders differ"; head -20 "$work/diff.out"; rc=1
  fi
}

t=$(date +%s)
phase TheFileTransferButtonOpensTheFileWindowForTheSelectedContact && shot files-window
phase PasteAddsTheCopiedFolderToTheSet && shot files-set
phase_shots SendCarriesTheSetToThePeerWithProgress
echo "files_check: sent in $(( $(date +%s) - t )) s"
received="$RUN_PEER_DIR/received"
same "$sets/send" "$received" "the peer's received folder against the sent one"

t=$(date +%s)
printf '%s %s' "$RUN_UID" "$(run_wpath "$offer")" | iconv -f utf-8 -t cp1251 > "$RUN_PEER_DIR/control/sendfiles.tmp"
mv "$RUN_PEER_DIR/control/sendfiles.tmp" "$RUN_PEER_DIR/control/sendfiles"
phase_shots ThePeersOfferBlinksAndOpensWithItsTree && shot files-offer
phase_shots BrowseChoosesTheFolderTheFilesGoTo && shot files-offer-folder
phase_shots AcceptStoresTheOfferInADatedFolder
echo "files_check: received in $(( $(date +%s) - t )) s"
dated=$(find "$receive" -mindepth 1 -maxdepth 1 -type d)
if [ "$(echo "$dated" | grep -c .)" = 1 ] && [[ "$(basename "$dated")" =~ ^[0-9]{4}_[0-9]{2}_[0-9]{2}$ ]]; then
  echo "files_check: the offer went to $(basename "$dated")"
  same "$offer" "$dated" "the dated folder against the offered one"
else
  echo "files_check: not one dated folder in $receive:"; ls -la "$receive"; rc=1
fi

# The third set: through the relay only, cut, sent again.
t=$(date +%s)
touch "$RUN_PEER_DIR/control/refuse-direct" "$RUN_PEER_DIR/control/refuse-callback"
phase_shots ACutRelayedSendLeavesSendToPressAgain
if [ "$(run_events "relay pipe cut after $cut bytes")" = 1 ]; then
  echo "files_check: the stand-in cut the relay pipe after $cut bytes"
else
  echo "files_check: the stand-in cut no relay pipe:"; grep -a "relay" "$RUN_DATA/events.log" | tail -5; rc=1
fi
phase_shots SendAgainResumesTheCutSet
echo "files_check: cut and resumed in $(( $(date +%s) - t )) s"
rm -f "$RUN_PEER_DIR/control/refuse-direct" "$RUN_PEER_DIR/control/refuse-callback"
same "$sets/resume/Архив" "$received/Архив" "the resumed set against the sent one"
# The peer's log: the last two offers under one id, the second asking for
# less of the package than the first, from where the first stopped.
plog=$(iconv -f cp1251 -t utf-8 "$RUN_PEER_DIR/peer.log" 2>/dev/null)
ids=$(grep -a "files offered id=" <<<"$plog" | tail -2 | sed 's/.*id=//')
ranges=$(grep -a "files range id=" <<<"$plog" | tail -2)
read -r o1 c1 o2 c2 <<<"$(sed -E 's/.* offset=([0-9]+) count=([0-9]+).*/\1 \2/' <<<"$ranges" | paste -sd' ')"
if [ "$(echo "$ids" | grep -c .)" = 2 ] && [ "$(echo "$ids" | sort -u | wc -l)" = 1 ] &&
   [ "$(grep -c "id=$(echo "$ids" | head -1) " <<<"$ranges")" = 2 ] &&
   [ -n "${c2:-}" ] && [ "$c2" -lt "$c1" ] && [ "$o2" -gt "$o1" ] && [ $((o2 + c2)) = $((o1 + c1)) ]; then
  echo "files_check: the peer took id $(echo "$ids" | head -1) twice: $c1 bytes from $o1, then $c2 from $o2"
else
  echo "files_check: the peer's log does not show one set resumed:"; echo "$ids"; echo "$ranges"; rc=1
fi
grep -a "relay pipe" "$RUN_DATA/events.log" | sed 's/^/  stand-in: /'

# The working packages are gone on both sides; the trees for the histories
# stay: the program sent two sets and took one, the peer the other way round.
left=$(find "$work" -path "$sets" -prune -o -name '*_0_[io].vtp' -print)
[ -z "$left" ] || { echo "files_check: working packages are left:"; echo "$left"; rc=1; }
trees() { [ "$(find "$1" -name '*_2_o.vtp' | wc -l)" = "$2" ] && [ "$(find "$1" -name '*_2_i.vtp' | wc -l)" = "$3" ] ||
  { echo "files_check: $1 does not keep $2 sent and $3 received trees for its history:"; find "$1" -name '*.vtp'; rc=1; }; }
trees "$RUN_PROGRAMS" 2 1
trees "$RUN_PEER_DIR/bin" 1 2
phase TheProgramEndsCleanlyAfterTheTransfers
check_end
echo "--- the peer's log"; iconv -f cp1251 -t utf-8 "$RUN_PEER_DIR/peer.log" 2>/dev/null | grep -a "files\|sendfiles\|item code=33\|refuse" | cut -c1-200
echo "files_check: $(( $(date +%s) - started )) s in all"
exit $rc
