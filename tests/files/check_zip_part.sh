#!/usr/bin/env bash
# OUT: the zip parts test_files cut from its packages, each with the list of
# entry names it must hold; both unzip and Python's zipfile test every one.
set -euo pipefail
out=$1
shopt -s nullglob
parts=("$out"/*.zip)
[ ${#parts[@]} -gt 0 ] || { echo "no zip part in $out"; exit 1; }
for z in "${parts[@]}"; do
  unzip -tq "$z"
  python3 -m zipfile -t "$z"
  python3 - "$z" "${z%.zip}.names" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    names = sorted(i.filename for i in z.infolist())
    bad = z.testzip()
    assert bad is None, bad
want = sorted(open(sys.argv[2], 'rb').read().decode('cp1251').splitlines())
got = sorted(n.encode('cp437').decode('cp1251') if not n.isascii() else n for n in names)
assert got == want, (got, want)
print(sys.argv[1], len(names), 'entries')
PY
done
