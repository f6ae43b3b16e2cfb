#!/usr/bin/env bash
# Installs what the build and the tests need on a bare Debian 12; skips what is there.
set -euo pipefail

need_root() { if [ "$(id -u)" != 0 ]; then echo "setup: run as root (apt-get is needed)" >&2; exit 1; fi; }

# dovecot-pop3d serves the mail tests from their own config (its service is not used).
# clang and libclang-rt-14-dev (libFuzzer, only recommended by clang) build the coverage-guided fuzz targets.
# tango-icon-theme and python3-pil: the main window's pictures are drawn from the theme.
PKGS=(cmake ninja-build g++-mingw-w64-i686-posix wine wine32:i386 wine64
      libz-mingw-w64-dev libgcrypt-mingw-w64-dev googletest xvfb xauth fonts-wine
      gcc g++ libc6-dev make tcl dpkg-dev xz-utils ca-certificates
      dante-server microsocks tinyproxy python3 openbox x11-utils imagemagick locales
      libgcrypt20-dev dovecot-pop3d openssl python3-pil clang libclang-rt-14-dev tango-icon-theme)
# librsvg2-bin: the wizard's large pictures are drawn from the theme's scalable ones.
PKGS+=(librsvg2-bin)

# The URIs of the machine's own bookworm entry: the project names no package host.
bookworm_uris() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # deb822 stanzas are separated by blank lines; take the one whose Suites hold "bookworm".
    awk 'BEGIN{RS=""; FS="\n"}
         { uris=""; deb=0; suite=0
           for (i=1;i<=NF;i++) {
             if ($i ~ /^Types:.*(^|[ \t])deb([ \t]|$)/) deb=1
             if ($i ~ /^Suites:/ && $i ~ /[ \t]bookworm([ \t]|$)/) suite=1
             if ($i ~ /^URIs:/) { uris=$i; sub(/^URIs:[ \t]*/, "", uris) } }
           if (deb && suite && uris != "") { print uris; exit } }' "$f"
  done | head -n1 | grep . && return
  # One-line format: "deb [options] URI bookworm main ..."
  cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
    awk '$1=="deb" { n=2; if ($2 ~ /^\[/) { while (n<=NF && $n !~ /\]$/) n++; n++ }
                     if ($(n+1)=="bookworm") { print $n; exit } }'
}

missing=()
if ! dpkg --print-foreign-architectures | grep -qx i386; then missing=(arch); fi
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
SRC_LIST=/etc/apt/sources.list.d/vantry-src.sources
if [ ${#missing[@]} -gt 0 ] || [ ! -f "$SRC_LIST" ]; then
  need_root
  export DEBIAN_FRONTEND=noninteractive
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
  if [ ! -f "$SRC_LIST" ]; then
    uris=$(bookworm_uris)
    [ -n "$uris" ] || { echo "setup: no bookworm entry in the machine's apt sources" >&2; exit 1; }
    cat > "$SRC_LIST" <<SRC
Types: deb-src
URIs: $uris
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  fi
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${PKGS[@]}" >/dev/null
fi
if ! locale -a 2>/dev/null | grep -qi '^ru_RU.utf8$'; then
  need_root
  sed -i 's/^# *ru_RU.UTF-8 UTF-8/ru_RU.UTF-8 UTF-8/' /etc/locale.gen
  grep -q '^ru_RU.UTF-8 UTF-8' /etc/locale.gen || echo 'ru_RU.UTF-8 UTF-8' >> /etc/locale.gen
  locale-gen >/dev/null
fi
echo "setup: packages present"
