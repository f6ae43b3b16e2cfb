#!/usr/bin/env bash
# Unpacks Debian's zlib (for its contrib/minizip) and sqlite3 sources into the
# build folder once, and makes SQLite's amalgamation; builds libgcrypt from
# Debian's source with cmake/libgcrypt-rndw32.patch. Re-runs are no-ops.
set -euo pipefail
BUILD=${1:?usage: sources.sh BUILD_DIR}
SRC="$BUILD/_src"
patch=$(cd "$(dirname "$0")/.." && pwd)/cmake/libgcrypt-rndw32.patch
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
# libgcrypt of the installed headers' version (libgcrypt-mingw-w64-dev), built
# again when the patch is newer than the DLL. Only the library's folders are
# made: its tests and documentation are not needed.
if [ ! -f gcrypt/libgcrypt-20.dll ] || [ "$patch" -nt gcrypt/libgcrypt-20.dll ]; then
  version=$(dpkg-query -W -f='${Version}' libgcrypt-mingw-w64-dev)
  rm -rf gcrypt-src gcrypt && mkdir gcrypt-src
  (cd gcrypt-src && apt-get source -qq --download-only "libgcrypt20=$version" >/dev/null 2>&1 \
     && dpkg-source -x --no-check ./*.dsc g >/dev/null)
  (cd gcrypt-src/g && patch -p1 -s < "$patch" && mkdir b && cd b \
     && PKG_CONFIG_LIBDIR=/usr/i686-w64-mingw32/lib/pkgconfig ../configure -q \
          --host=i686-w64-mingw32 --build="$(gcc -dumpmachine)" --prefix=/usr/i686-w64-mingw32 >/dev/null \
     && for d in compat mpi cipher random src; do
          make -s -j4 -C "$d" >/dev/null 2>&1 || { echo "sources: libgcrypt's $d did not build" >&2; exit 1; }
        done)
  mkdir -p gcrypt
  cp gcrypt-src/g/b/src/.libs/libgcrypt-20.dll gcrypt-src/g/b/src/.libs/libgcrypt.dll.a gcrypt/
  rm -rf gcrypt-src
fi
echo "sources: minizip, sqlite3 and libgcrypt ready in $SRC"
