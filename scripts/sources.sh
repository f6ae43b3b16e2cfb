#!/usr/bin/env bash
# Unpacks Debian's zlib (for its contrib/minizip) and sqlite3 sources into the
# build folder once, and makes SQLite's amalgamation. Re-runs are no-ops.
set -euo pipefail
BUILD=${1:?usage: sources.sh BUILD_DIR}
SRC="$BUILD/_src"
mkdir -p "$SRC"
cd "$SRC"

if [ ! -f minizip/zip.c ]; then
  rm -rf zlib-src && mkdir zlib-src
  (cd zlib-src && apt-get source -qq --download-only zlib=1:1.2.13.dfsg-1 >/dev/null 2>&1 \
     && dpkg-source -x --no-check ./*.dsc z >/dev/null)
  rm -rf minizip && cp -r zlib-src/z/contrib/minizip minizip
  rm -rf zlib-src
fi

if [ ! -f sqlite/sqlite3.c ]; then
  rm -rf sqlite-src && mkdir sqlite-src
  (cd sqlite-src && apt-get source -qq --download-only sqlite3 >/dev/null 2>&1 \
     && dpkg-source -x --no-check ./*.dsc s >/dev/null)
  (cd sqlite-src/s && ./configure --disable-tcl >/dev/null && make -j"$(nproc)" sqlite3.c >/dev/null)
  mkdir -p sqlite && cp sqlite-src/s/sqlite3.c sqlite-src/s/sqlite3.h sqlite-src/s/sqlite3ext.h sqlite/
  rm -rf sqlite-src
fi
echo "sources: minizip and sqlite3 ready in $SRC"
