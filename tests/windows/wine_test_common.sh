# Sourced by the wine test scripts that take BUILD_DIR SOURCE_DIR, with those arguments:
# the programs' paths, fail, and a work folder with a small tmpfs as the destination disk.
build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
wine_run="$source_dir/tests/windows/wine-run.sh"
stub="$build/src/front/zubsfx.exe"
zubmake="$build/tools/zubmake/zubmake.exe"
# This build's loader and prefix, for every program the test starts.
source "$source_dir/tests/windows/wine_env.sh"
wine_env_for "$stub"

fail() {
  echo "FAILED: $*"
  exit 1
}

# Makes $work, mounts a tmpfs with mount options $1 on $disk ($work/disk), removes both at
# exit and enters $work. Exits 77 (skipped), naming $2, where no tmpfs can be mounted.
work_on_tmpfs() {
  work=$(mktemp -d)
  disk="$work/disk"
  mkdir -p "$disk"
  if ! mount -t tmpfs -o "$1" tmpfs "$disk" 2>/dev/null; then
    rm -rf "$work"
    echo "SKIPPED: cannot mount $2 here (needs root or CAP_SYS_ADMIN)"
    exit 77
  fi
  trap 'umount -l "$disk"; rm -rf "$work"' EXIT
  cd "$work" || exit 1
}
