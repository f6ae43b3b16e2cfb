#!/usr/bin/env bash
# ctest's emulator: runs one Windows program under the test prefix.
. "$(dirname "$0")/wine-env.sh"
exec wine "$@" </dev/null
