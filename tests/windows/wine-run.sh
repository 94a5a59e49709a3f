#!/usr/bin/env bash
# Runs a Windows program under wine with the project's own prefix: the emulator that ctest
# uses for the Windows builds. The loader follows the program's architecture (the i686
# stub and its tests under 32-bit wine, the x86_64 twin under wine64), or ZUB_WINE_BITS.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine_env.sh"
wine_env_for "${1:-}"
# The browser library stays as users have it (here: present, with no engine installed);
# only the .NET runtime is left out. ZUB_DLLOVERRIDES adds a test's own choices of native,
# builtin or disabled libraries.
export WINEDLLOVERRIDES="mscoree=${ZUB_DLLOVERRIDES:+;$ZUB_DLLOVERRIDES}"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  "$wine_loader" wineboot -i >/dev/null 2>&1 || true
  /usr/lib/wine/wineserver -w || true
fi
# Wine links the user's Desktop and document folders to the Linux home folder, which every
# prefix shares: the tests' shortcuts of one suite would land in another's. Each prefix
# keeps its own.
for folder in "$WINEPREFIX"/drive_c/users/*/{Desktop,Documents,Downloads,Music,Pictures,Videos}; do
  if [ -L "$folder" ]; then rm -f "$folder" && mkdir -p "$folder"; fi
done
# Wine's menu builder turns every shortcut a test makes into a launcher on the Linux desktop
# (the home folder when there is none) and icons under the home folder's data: it gets
# folders inside the prefix instead. (Left out by a library override, it made several dialog
# scenarios hang.)
xdg=$WINEPREFIX/linux-home
mkdir -p "$xdg/config" "$xdg/data" "$xdg/Desktop"
[ -f "$xdg/config/user-dirs.dirs" ] ||
  printf 'XDG_DESKTOP_DIR="%s/Desktop"\n' "$xdg" >"$xdg/config/user-dirs.dirs"
export XDG_CONFIG_HOME=$xdg/config XDG_DATA_HOME=$xdg/data
exec "$wine_loader" "$@"
