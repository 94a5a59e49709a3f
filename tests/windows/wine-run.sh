#!/usr/bin/env bash
# Runs a Windows test program under wine64 with the project's own prefix: the emulator
# that ctest uses for the win64 build.
set -euo pipefail
export WINEPREFIX="${ZUB_WINEPREFIX:-${HOME:-/root}/.cache/zubsfx-wine}"
# ZUB_WINEDEBUG lets a test read some of wine's channels, such as the programs' debug strings.
export WINEDEBUG="${ZUB_WINEDEBUG:--all}"
# The browser library stays as users have it (here: present, with no engine installed);
# only the .NET runtime is left out. ZUB_DLLOVERRIDES adds a test's own choices of native,
# builtin or disabled libraries.
export WINEDLLOVERRIDES="mscoree=${ZUB_DLLOVERRIDES:+;$ZUB_DLLOVERRIDES}"
wine=/usr/lib/wine/wine64
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  "$wine" wineboot -i >/dev/null 2>&1 || true
  /usr/lib/wine/wineserver -w || true
fi
exec "$wine" "$@"
