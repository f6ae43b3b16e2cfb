#!/usr/bin/env bash
# start DIR | stop DIR: the real proxies the channel tests go through, bound
# to 127.0.0.1 on free ports, with their configs in DIR. DIR/ports gets one
# "name port" line per proxy that runs, or "name absent" when its program
# is not installed.
set -uo pipefail
cmd=${1:-}; dir=${2:-}
[ -n "$dir" ] || { echo "usage: proxies.sh start|stop DIR" >&2; exit 2; }
user=vantry; pass=s3cret-pw

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

wait_port() {
  for _ in $(seq 100); do
    python3 -c "import socket,sys; s=socket.socket(); s.settimeout(0.2); sys.exit(s.connect_ex(('127.0.0.1',$1)))" && return 0
    sleep 0.05
  done
  return 1
}

stop_all() {
  for f in "$dir"/*.pid; do
    [ -f "$f" ] || continue
    pid=$(cat "$f")
    # Only our own children: the pid file was written when we started them.
    kill "$pid" 2>/dev/null
    rm -f "$f"
  done
}

case "$cmd" in
start)
  mkdir -p "$dir"; stop_all
  : > "$dir/ports.tmp"
  nobody_group=$(id -gn nobody 2>/dev/null || echo nogroup)

  if command -v danted >/dev/null; then
    p=$(free_port)
    cat > "$dir/danted.conf" <<CONF
logoutput: $dir/danted.log
internal: 127.0.0.1 port = $p
external: 127.0.0.1
clientmethod: none
socksmethod: none
user.privileged: root
user.unprivileged: nobody
client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }
socks block { from: 0.0.0.0/0 to: 0.0.0.0/0 port = 9 }
socks pass { from: 127.0.0.0/8 to: 127.0.0.0/8 protocol: tcp }
CONF
    danted -f "$dir/danted.conf" -p "$dir/danted.run" >/dev/null 2>&1 </dev/null &
    echo $! > "$dir/danted.pid"
    if wait_port "$p"; then echo "dante $p" >> "$dir/ports.tmp"; else echo "dante failed" >> "$dir/ports.tmp"; fi
  else
    echo "dante absent" >> "$dir/ports.tmp"
  fi

  if command -v microsocks >/dev/null; then
    p=$(free_port)
    microsocks -i 127.0.0.1 -p "$p" -u "$user" -P "$pass" >"$dir/microsocks.log" 2>&1 </dev/null &
    echo $! > "$dir/microsocks.pid"
    if wait_port "$p"; then echo "microsocks $p" >> "$dir/ports.tmp"; else echo "microsocks failed" >> "$dir/ports.tmp"; fi
  else
    echo "microsocks absent" >> "$dir/ports.tmp"
  fi

  if command -v tinyproxy >/dev/null; then
    p=$(free_port)
    cat > "$dir/tinyproxy.conf" <<CONF
User nobody
Group $nobody_group
Port $p
Listen 127.0.0.1
Timeout 60
LogFile "$dir/tinyproxy.log"
LogLevel Info
MaxClients 20
Allow 127.0.0.1
BasicAuth $user $pass
DisableViaHeader Yes
CONF
    chmod 755 "$dir"; touch "$dir/tinyproxy.log"; chmod 666 "$dir/tinyproxy.log"
    tinyproxy -d -c "$dir/tinyproxy.conf" >/dev/null 2>&1 </dev/null &
    echo $! > "$dir/tinyproxy.pid"
    if wait_port "$p"; then echo "tinyproxy $p" >> "$dir/ports.tmp"; else echo "tinyproxy failed" >> "$dir/ports.tmp"; fi
  else
    echo "tinyproxy absent" >> "$dir/ports.tmp"
  fi
  echo "user $user" >> "$dir/ports.tmp"
  echo "password $pass" >> "$dir/ports.tmp"
  mv "$dir/ports.tmp" "$dir/ports"
  cat "$dir/ports"
  ;;
stop)
  stop_all
  ;;
*) echo "usage: proxies.sh start|stop DIR" >&2; exit 2 ;;
esac
