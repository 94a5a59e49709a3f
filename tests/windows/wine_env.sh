# Sourced by the wine runner and the wine test scripts: picks the wine loader and the
# project's prefix for a Windows program's architecture.
#   wine_env_for PROGRAM   (or ZUB_WINE_BITS=32|64 already set)
# Sets and exports ZUB_WINE_BITS, WINEPREFIX and WINEDEBUG; sets wine_loader.
# The i686 stub runs under the 32-bit loader, as a user's wine runs it (in a 64-bit prefix,
# through WoW64); the x86_64 twin under wine64. Each has a prefix of its own, so that the
# two suites never share one wine server.
wine_bits_of() {
  # The machine field of the PE header: 0x014c is i386, 0x8664 x86-64.
  local file=$1 offset machine
  [ -f "$file" ] || return 1
  offset=$(od -An -tu4 -j60 -N4 "$file" 2>/dev/null | tr -d ' ')
  [ -n "$offset" ] || return 1
  machine=$(od -An -tx2 -j$((offset + 4)) -N2 "$file" 2>/dev/null | tr -d ' ')
  case $machine in
    014c) echo 32 ;;
    8664) echo 64 ;;
    *) return 1 ;;
  esac
}

wine_env_for() {
  if [ -z "${ZUB_WINE_BITS:-}" ]; then
    ZUB_WINE_BITS=$(wine_bits_of "${1:-}" || echo 64)
  fi
  export ZUB_WINE_BITS
  if [ "$ZUB_WINE_BITS" = 32 ]; then
    wine_loader=/usr/lib/wine/wine
    export WINEPREFIX="${ZUB_WINEPREFIX32:-${HOME:-/root}/.cache/zubsfx-wine32}"
  else
    wine_loader=/usr/lib/wine/wine64
    export WINEPREFIX="${ZUB_WINEPREFIX:-${HOME:-/root}/.cache/zubsfx-wine}"
  fi
  # ZUB_WINEDEBUG lets a test read some of wine's channels, such as the programs' debug
  # strings.
  export WINEDEBUG="${ZUB_WINEDEBUG:--all}"
}
