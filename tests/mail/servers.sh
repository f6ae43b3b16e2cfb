#!/usr/bin/env bash
# start DIR | stop DIR: the POP3 servers the mail tests check, bound to
# 127.0.0.1 on free ports, with everything in DIR: Debian's dovecot (POP3
# with STLS, and POP3S) from its own config, and tests/mail/pop3_stub.py for
# what dovecot cannot be (NTLM, servers without STLS, broken and silent
# ones, certificates of an untrusted CA or another name). Certificates come
# from a CA made per run, which goes into the test prefix's LocalMachine
# Root store until stop: into $WINEPREFIX, or, while the tests run in
# shards, into every shard's prefix ($VANTRY_SHARDS/prefixes, written by
# tests/harness/shards.sh), since test_mail may run in any of them.
# DIR/ports gets "name value" lines.
set -uo pipefail
cmd=${1:-}; dir=${2:-}
[ -n "$dir" ] || { echo "usage: servers.sh start|stop DIR" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
big_count=20000

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

wait_port() {
  for _ in $(seq 200); do
    python3 -c "import socket,sys; s=socket.socket(); s.settimeout(0.2); sys.exit(s.connect_ex(('127.0.0.1',$1)))" && return 0
    sleep 0.05
  done
  return 1
}

wine_reg() {  # PREFIX ARGS...
  local prefix=$1; shift
  WINEPREFIX=$prefix WINEDEBUG=-all wine reg.exe "$@" >/dev/null 2>&1 </dev/null
}

# The prefixes the CA goes into.
trust_prefixes() {
  if [ -n "${VANTRY_SHARDS:-}" ] && [ -s "$VANTRY_SHARDS/prefixes" ]; then
    cat "$VANTRY_SHARDS/prefixes"
  elif [ -n "${WINEPREFIX:-}" ]; then
    echo "$WINEPREFIX"
  fi
}

stop_all() {
  for f in "$dir"/*.pid; do
    [ -f "$f" ] || continue
    pid=$(cat "$f")
    # Only what this script started: the pid files are its own.
    kill "$pid" 2>/dev/null
    for _ in $(seq 60); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    rm -f "$f"
  done
  if [ -f "$dir/ca.thumb" ] && [ -f "$dir/ca.prefixes" ]; then
    local prefix
    while read -r prefix; do
      wine_reg "$prefix" delete "HKLM\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\$(cat "$dir/ca.thumb")" /f
    done < "$dir/ca.prefixes"
    rm -f "$dir/ca.thumb" "$dir/ca.prefixes"
  fi
}

make_cert() {  # name CN CA-prefix
  local name=$1 cn=$2 ca=$3
  openssl req -new -newkey rsa:2048 -nodes -subj "/CN=$cn" -keyout "$dir/$name.key" -out "$dir/$name.csr" 2>/dev/null
  printf 'subjectAltName=DNS:%s\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n' "$cn" > "$dir/$name.ext"
  openssl x509 -req -in "$dir/$name.csr" -CA "$dir/$ca.crt" -CAkey "$dir/$ca.key" -CAcreateserial \
    -days 2 -sha256 -extfile "$dir/$name.ext" -out "$dir/$name.crt" 2>/dev/null
}

make_ca() {  # name CN
  openssl req -x509 -new -newkey rsa:2048 -nodes -days 2 -sha256 -subj "/CN=$2" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
    -keyout "$dir/$1.key" -out "$dir/$1.crt" 2>/dev/null
}

# The CA as the registry store keeps it: a serialized certificate (property
# 32, the encoded certificate) under its SHA-1 thumbprint.
trust_ca() {
  local prefixes prefix ok=1
  prefixes=$(trust_prefixes)
  [ -n "$prefixes" ] || { echo "trust no-prefix" >> "$dir/ports.tmp"; return; }
  openssl x509 -in "$dir/ca.crt" -outform DER -out "$dir/ca.der"
  local thumb; thumb=$(openssl x509 -in "$dir/ca.crt" -noout -fingerprint -sha1 | sed 's/.*=//; s/://g')
  local blob; blob=$(python3 -c '
import struct,sys
der=open(sys.argv[1],"rb").read()
b=struct.pack("<III",32,1,len(der))+der
print(",".join("%02x"%x for x in b))' "$dir/ca.der")
  printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\%s]\r\n"Blob"=hex:%s\r\n' \
    "$thumb" "$blob" > "$dir/ca.reg"
  echo "$thumb" > "$dir/ca.thumb"
  : > "$dir/ca.prefixes"
  while read -r prefix; do
    if wine_reg "$prefix" import "Z:${dir//\//\\}\\ca.reg"; then
      echo "$prefix" >> "$dir/ca.prefixes"
    else
      ok=0
    fi
  done <<<"$prefixes"
  if [ "$ok" = 1 ]; then echo "trust ok" >> "$dir/ports.tmp"; else echo "trust failed" >> "$dir/ports.tmp"; fi
}

start_dovecot() {
  local d=$dir/dovecot p1 p2
  mkdir -p "$d/run" "$d/state" "$dir/mail"
  p1=$(free_port); p2=$(free_port)
  : > "$d/passwd"
  for u in drop empty big wrong tls pop3s zulu; do
    echo "$u:{PLAIN}pw-$u" >> "$d/passwd"
    mkdir -p "$dir/mail/$u/Maildir/new" "$dir/mail/$u/Maildir/cur" "$dir/mail/$u/Maildir/tmp"
  done
  python3 - "$dir/mail/big/Maildir/cur" "$big_count" <<'PY'
import os, sys
d, n = sys.argv[1], int(sys.argv[2])
for i in range(1, n + 1):
    with open(os.path.join(d, "%010d.M%dP1.fixture:2," % (1700000000 + i, i)), "w") as f:
        f.write("From: sender%d@example.org\r\nTo: big@localhost\r\nSubject: mail %d\r\n"
                "Date: Sat, 19 Dec 2026 10:00:00 +0000\r\n\r\nbody %d\r\n" % (i, i, i))
PY
  chown -R nobody:nogroup "$dir/mail"
  cat > "$d/dovecot.conf" <<CONF
base_dir = $d/run
state_dir = $d/state
log_path = $d/dovecot.log
info_log_path = $d/dovecot.log
protocols = pop3
listen = 127.0.0.1
ssl = yes
ssl_cert = <$dir/localhost.crt
ssl_key = <$dir/localhost.key
ssl_min_protocol = TLSv1.2
disable_plaintext_auth = no
auth_mechanisms = plain
auth_failure_delay = 0
default_internal_user = nobody
default_internal_group = nogroup
default_login_user = nobody
mail_location = maildir:$dir/mail/%u/Maildir
pop3_uidl_format = %08Xu%08Xv
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u $d/passwd
}
userdb {
  driver = static
  args = uid=nobody gid=nogroup home=$dir/mail/%u
}
service pop3-login {
  chroot =
  inet_listener pop3 {
    port = $p1
  }
  inet_listener pop3s {
    port = $p2
    ssl = yes
  }
}
service anvil {
  chroot =
}
CONF
  # Its own output goes to files: ctest waits for whatever holds its pipes.
  dovecot -F -c "$d/dovecot.conf" >"$d/stdout.log" 2>&1 </dev/null &
  echo $! > "$dir/dovecot.pid"
  if wait_port "$p1" && wait_port "$p2"; then
    echo "dovecot-pop3 $p1" >> "$dir/ports.tmp"
    echo "dovecot-pop3s $p2" >> "$dir/ports.tmp"
  else
    echo "dovecot-pop3 failed" >> "$dir/ports.tmp"
  fi
  echo "maildir $dir/mail" >> "$dir/ports.tmp"
  echo "big-count $big_count" >> "$dir/ports.tmp"
}

case "$cmd" in
start)
  mkdir -p "$dir"; stop_all
  rm -rf "$dir/dovecot" "$dir/mail" "$dir/stub.ports"
  : > "$dir/ports.tmp"
  make_ca ca "Vantry Test CA"
  make_ca rogue "Untrusted Test CA"
  make_cert localhost localhost ca
  make_cert rogue-localhost localhost rogue
  make_cert wrongname wrong.example ca
  trust_ca
  if command -v dovecot >/dev/null; then start_dovecot; else echo "dovecot-pop3 absent" >> "$dir/ports.tmp"; fi
  python3 "$here/pop3_stub.py" "$dir" >"$dir/stub.log" 2>&1 </dev/null &
  echo $! > "$dir/stub.pid"
  for _ in $(seq 100); do [ -f "$dir/stub.ports" ] && break; sleep 0.05; done
  [ -f "$dir/stub.ports" ] && cat "$dir/stub.ports" >> "$dir/ports.tmp"
  mv "$dir/ports.tmp" "$dir/ports"
  cat "$dir/ports"
  ;;
stop)
  stop_all
  ;;
*)
  echo "usage: servers.sh start|stop DIR" >&2; exit 2
  ;;
esac
