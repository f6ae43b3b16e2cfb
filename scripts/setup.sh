#!/usr/bin/env bash
# Installs what the build and the tests need on a bare Debian 12; skips what is there.
set -euo pipefail

need_root() { if [ "$(id -u)" != 0 ]; then echo "setup: run as root (apt-get is needed)" >&2; exit 1; fi; }

# dovecot-pop3d serves the mail tests from their own config (its service is not used).
PKGS=(cmake ninja-build g++-mingw-w64-i686-posix wine wine32:i386 wine64
      libz-mingw-w64-dev libgcrypt-mingw-w64-dev googletest xvfb xauth fonts-wine
      gcc g++ libc6-dev make tcl dpkg-dev xz-utils ca-certificates
      dante-server microsocks tinyproxy python3 openbox x11-utils imagemagick locales
      libgcrypt20-dev dovecot-pop3d openssl)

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
    cat > "$SRC_LIST" <<SRC
Types: deb-src
URIs: http://deb.debian.org/debian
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
