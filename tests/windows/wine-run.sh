#!/usr/bin/env bash
# Runs a Windows test program under wine64 with the project's own prefix: the emulator
# that ctest uses for the win64 build.
set -euo pipefail
export WINEPREFIX="${ZUB_WINEPREFIX:-${HOME:-/root}/.cache/zubsfx-wine}"
export WINEDEBUG=-all
# ZUB_DLLOVERRIDES adds a test's own choices of native or builtin libraries.
export WINEDLLOVERRIDES="mscoree,mshtml=${ZUB_DLLOVERRIDES:+;$ZUB_DLLOVERRIDES}"
wine=/usr/lib/wine/wine64
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  "$wine" wineboot -i >/dev/null 2>&1 || true
  /usr/lib/wine/wineserver -w || true
fi
exec "$wine" "$@"
