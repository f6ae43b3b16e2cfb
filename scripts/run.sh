#!/usr/bin/env bash
# Builds the program and runs it under Wine. Until the program itself exists
# this builds the libraries and says so.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$root/build}
bash "$root/scripts/setup.sh"
bash "$root/scripts/sources.sh" "$BUILD"
cmake -S "$root" -B "$BUILD" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-i686-mingw.cmake" >/dev/null
cmake --build "$BUILD" -j "$(nproc)"
export WINEPREFIX="$BUILD/wineprefix"
bash "$root/tests/harness/prefix.sh"
if [ ! -f "$BUILD/bin/Vantry.exe" ]; then
  echo "run: the libraries are built in $BUILD/bin; Vantry.exe itself is not part of this build yet."
  exit 0
fi
. "$root/tests/harness/wine-env.sh"
cd "$BUILD/bin" && exec wine Vantry.exe
