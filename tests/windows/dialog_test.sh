#!/usr/bin/env bash
# The Windows installer's dialogs under wine (32-bit wine for the i686 stub, wine64 for its
# twin), driven as a person would drive them:
#   dialog_test.sh SCENARIO BUILD_DIR SOURCE_DIR
# Makes installers with zubmake, runs them in a fresh folder on a virtual screen of its own
# (Xvfb), answers their windows through tests/windows/dialog_driver.cpp, checks the exit
# code and the files, and leaves pictures of every window in BUILD_DIR/dialog-shots.
# Exits 77 (skipped) when no virtual screen can be started.
set -uo pipefail
scenario=$1
build=$(cd "$2" && pwd)
source_dir=$(cd "$3" && pwd)
wine_run="$source_dir/tests/windows/wine-run.sh"
stub="$build/src/front/zubsfx.exe"
zubmake="$build/tools/zubmake/zubmake.exe"
driver="$build/tests/windows/dialog_driver.exe"
planted="$build/tests/windows/planted_dll.dll"
probe="$build/tests/windows/load_probe.exe"
rc_file="$source_dir/src/resources/zubsfx.rc"
shots="$build/dialog-shots"
main="Tovrin self-extracting archive"
mkdir -p "$shots"

if ! command -v Xvfb >/dev/null; then
  echo "SKIPPED: Xvfb is not installed"
  exit 77
fi
# The prefix's desktop process belongs to the display of the first program started in it:
# wait until every program of the prefix has ended, so that it starts anew on ours.
source "$source_dir/tests/windows/wine_env.sh"
wine_env_for "$stub"
wineserver=/usr/lib/wine/wineserver
"$wine_run" cmd /c exit >/dev/null 2>&1  # makes the prefix when there is none yet
"$wineserver" -w
work=$(mktemp -d)
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
if [ ! -s "$work/display" ]; then
  echo "SKIPPED: Xvfb could not be started"
  kill "$xvfb" 2>/dev/null
  exit 77
fi
export DISPLAY=":$(head -n1 "$work/display")"
installer_pid=""
cleanup() {
  [ -n "$installer_pid" ] && kill "$installer_pid" 2>/dev/null
  # The desktop process on this display ends with the last program of the prefix.
  "$wineserver" -w
  kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# Without a window manager wine draws the windows' frames and captions itself.
"$wine_run" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1

# A failure leaves a picture of the whole screen beside the others.
fail() {
  echo "FAILED: $scenario: $*"
  command -v import >/dev/null && import -window root "$shots/failed-$scenario.png" 2>/dev/null
  exit 1
}
# The driver names what it found wrong; a failure without a word from it means wine did
# not run it at all (seen on a loaded machine), and nothing was done: try once more.
drive() {
  local err
  for _ in 1 2; do
    if err=$("$wine_run" "$driver" "$@" 2>&1 >/dev/null); then return 0; fi
    case $err in *"driver:"*) break ;; esac
    sleep 1
  done
  [ -n "$err" ] && echo "$err" >&2
  fail "driver: $*"
}
# zubmake under wine, its paths in the current folder.
make_installer() { (cd "$work" && "$wine_run" "$zubmake" --quiet --sfx "$stub" "$@") >/dev/null || fail "zubmake $*"; }
# Starts an installer in folder $1 (made first) in the background.
start() {
  local dir=$1; shift
  mkdir -p "$dir"
  (cd "$dir" && exec "$wine_run" "$@") &
  installer_pid=$!
}
# The installer's exit code, checked.
ended_with() {
  local want=$1 code
  for _ in $(seq 600); do kill -0 "$installer_pid" 2>/dev/null || break; sleep 0.1; done
  # One that does not end would hold the test until its time runs out, saying nothing.
  kill -0 "$installer_pid" 2>/dev/null && fail "the installer is still running, expected exit code $want"
  wait "$installer_pid"
  code=$?
  installer_pid=""
  [ "$code" = "$want" ] || fail "exit code $code, expected $want"
}
# A picture of a window, kept as PNG where ImageMagick is there.
shot() {
  drive shot "$1" "$shots/$2.bmp"
  if command -v convert >/dev/null && convert "$shots/$2.bmp" "$shots/$2.png" 2>/dev/null; then
    rm -f "$shots/$2.bmp"
  fi
}
same_file() { cmp -s "$1" "$2" || fail "$2 differs from $1"; }
# The Windows name of a Linux path (wine maps / to Z:).
winpath() { printf 'Z:%s' "${1//\//\\}"; }
# Flips one bit of b.txt's stored bytes in an installer made with --method store.
damage_second_file() {
  python3 - "$1" <<'PY'
import sys
p = sys.argv[1]
data = bytearray(open(p, 'rb').read())
at = data.rfind(b'second file')
data[at] ^= 0x20
# The installer's own check would refuse the copy before its dialog shows: its record is
# emptied, so that the damage reaches the archive's checks.
tag = data.find(b'\x7fzschk\x1b\x01')
data[tag + 8:tag + 32] = bytes(24)
open(p, 'wb').write(data)
PY
}
# Changes one byte of the archive of installer $1 and keeps its check record.
damage_archive_byte() {
  python3 - "$1" <<'PY'
import sys
p = sys.argv[1]
data = bytearray(open(p, 'rb').read())
data[data.rfind(b'Zub!\x1a\x07\x00') + 20] ^= 1
open(p, 'wb').write(data)
PY
}

mkdir -p "$work/app/sub"
printf 'first file\r\n' >"$work/app/a.txt"
printf 'second file, a little longer\r\n' >"$work/app/b.txt"
printf 'in a folder\r\n' >"$work/app/sub/c.txt"

case "$scenario" in
main)
  # Waiting: built-in instructions, the current folder; typed destination; Install.
  make_installer -o setup.exe app/.
  start "$work/run" ../setup.exe
  drive wait "$main" layout "$main" "$rc_file" STARTDLG etched "$main" 347 224 349 \
    shows "$main" 103 "Press Install button" has "$main" 101 'run' \
    enabled "$main" 101 1 enabled "$main" 102 1 text "$main" 1 Install
  shot "$main" main-waiting
  drive type "$main" 101 target click "$main" 1 gone "$main"
  ended_with 0
  same_file "$work/app/a.txt" "$work/run/target/a.txt"
  same_file "$work/app/sub/c.txt" "$work/run/target/sub/c.txt"
  ;;
cancel)
  # Cancel and the close box before Install: 255, nothing extracted.
  make_installer -o setup.exe app/.
  for how in click close; do
    start "$work/$how" ../setup.exe
    if [ $how = click ]; then drive click "$main" 2 gone "$main"; else drive close "$main" gone "$main"; fi
    ended_with 255
    [ -z "$(ls "$work/$how")" ] || fail "$how: files were extracted"
  done
  ;;
cancel_running)
  # Cancel while a large installation runs: it stops at once, with at most the file in hand
  # finished after the click, and exit 255.
  python3 - "$work/many" <<'PY'
import os, sys
for d in range(30):
    os.makedirs(f"{sys.argv[1]}/d{d}")
    for i in range(200):
        with open(f"{sys.argv[1]}/d{d}/f{i}.bin", "wb") as f:
            f.write(os.urandom(2048))
PY
  make_installer --method store -o setup.exe many/.
  start "$work/run" ../setup.exe
  drive wait "$main" type "$main" 101 target click "$main" 1 has "$main" 103 Extracting \
    cancel "$main"
  at_cancel=$(find "$work/run/target" -type f | wc -l)
  ended_with 255
  after=$(find "$work/run/target" -type f | wc -l)
  [ "$at_cancel" -lt 6000 ] || fail "the installation was over before the cancel"
  [ "$after" -le $((at_cancel + 1)) ] || fail "$at_cancel files at the cancel, $after at the end"
  ;;
inaccessible)
  # A destination below a file cannot be made: the box, exit 1, nothing extracted.
  make_installer -o setup.exe app/.
  mkdir -p "$work/run" && echo x >"$work/run/blocker"
  start "$work/run" ../setup.exe
  drive wait "$main" type "$main" 101 'blocker\inside' click "$main" 1 \
    has Error 65535 '"blocker\inside"' has Error 65535 "folder is not accessible"
  shot Error box-inaccessible
  drive click Error 1 gone "$main"
  ended_with 1
  [ "$(ls "$work/run")" = blocker ] || fail "files were extracted"
  ;;
crc)
  # Damaged data: the line in dark red, the summary for corrupt files, Close, exit 3.
  make_installer --method store -o setup.exe app/.
  damage_second_file "$work/setup.exe"
  start "$work/run" ../setup.exe
  drive click "$main" 1 has Error 65535 "Some installation files are corrupt"
  shot Error box-corrupt
  drive click Error 1 text "$main" 1 Close has "$main" 103 "CRC failed in b.txt"
  shot "$main" main-finished
  # The error line is drawn bold in dark red.
  if command -v convert >/dev/null; then
    red=$(convert "$shots/main-finished.png" -fill black +opaque '#A00000' -fill white -opaque '#A00000' \
      -format '%[fx:mean*w*h]' info: 2>/dev/null)
    [ "${red%.*}" -gt 20 ] || fail "no dark red error line in the list ($red pixels)"
  fi
  # Close has the focus: Enter closes.
  drive enabled "$main" 101 0 enabled "$main" 102 0 focus "$main" 1 key "$main" 13 gone "$main"
  ended_with 3
  ;;
damaged)
  # A damaged copy says so in a box before any dialog, installs nothing and ends with 3;
  # the same with /s, and translated.
  make_installer -o setup.exe app/.
  damage_archive_byte "$work/setup.exe"
  for how in "" /s; do
    start "$work/run" ../setup.exe $how
    drive has Error 65535 "setup.exe is damaged." has Error 65535 "Please download it again" \
      absent "$main" 300
    [ -z "$how" ] && shot Error box-damaged
    drive click Error 1 gone Error
    ended_with 3
    [ -z "$(ls -A "$work/run")" ] || fail "files were extracted: $(ls -A "$work/run")"
  done
  make_installer --messages "$source_dir/demo/messages-de.txt" -o setup.exe app/.
  damage_archive_byte "$work/setup.exe"
  start "$work/run" ../setup.exe
  drive has Fehler 65535 "setup.exe ist besch" click Fehler 1 gone Fehler
  ended_with 3
  [ -z "$(ls -A "$work/run")" ] || fail "files were extracted: $(ls -A "$work/run")"
  ;;
password)
  # Two encrypted files, then encrypted headers and files: one question each run.
  export ZUB_TEST_PASSWORD="open sesame"
  make_installer --password-env ZUB_TEST_PASSWORD -o files.exe app/.
  make_installer --password-env ZUB_TEST_PASSWORD --encrypt-headers -o headers.exe app/.
  start "$work/files" ../files.exe
  drive click "$main" 1 wait "Enter password" layout "Enter password" "$rc_file" GETPASSWORD1 \
    has "Enter password" 102 a.txt
  shot "Enter password" prompt-password
  drive type "Enter password" 101 "open sesame" click "Enter password" 1 gone "$main"
  ended_with 0
  same_file "$work/app/b.txt" "$work/files/b.txt"
  start "$work/headers" ../headers.exe
  drive type "Enter password" 101 "open sesame" click "Enter password" 1 \
    wait "$main" click "$main" 1 gone "$main"
  ended_with 0
  same_file "$work/app/sub/c.txt" "$work/headers/sub/c.txt"
  # OK with the field empty: the file is refused as for a wrong password, nothing is
  # extracted and the run ends with that code, not as a success.
  start "$work/empty" ../files.exe
  drive click "$main" 1 wait "Enter password" click "Enter password" 1 wait Error \
    has "$main" 103 "Wrong password for a.txt" click Error 1 text "$main" 1 Close \
    click "$main" 1 gone "$main"
  ended_with 3
  [ -z "$(ls "$work/empty")" ] || fail "files were extracted without a password"
  ;;
replace)
  # Existing a.txt and b.txt, answered row by row: the buttons, what is left.
  make_installer --method store -o setup.exe app/.
  ask="Confirm file replace"
  row=0
  while IFS='|' read -r answers a_file b_file code; do
    row=$((row + 1))
    dir="$work/row$row"
    mkdir -p "$dir" && printf 'old a' >"$dir/a.txt" && printf 'old b' >"$dir/b.txt"
    start "$dir" ../setup.exe
    drive click "$main" 1
    for answer in $answers; do
      case $answer in
        rename:*) drive click "$ask" 110 type Rename 102 "${answer#rename:}" click Rename 1 ;;
        rename-cancel) drive click "$ask" 110 click Rename 2 wait "$ask" ;;
        close) drive close "$ask" ;;
        *) drive click "$ask" "$answer" ;;
      esac
    done
    # A cancelled prompt stops the run: the dialog waits with Close until it is pressed.
    [ "$code" = 255 ] && drive text "$main" 1 Close click "$main" 1
    drive gone "$main"
    ended_with "$code"
    for pair in "a.txt:$a_file" "b.txt:$b_file"; do
      name=${pair%%:*} want=${pair#*:}
      got=$(cat "$dir/$name")
      case $want in
        new) [ "$got" = "$(cat "$work/app/$name")" ] || fail "row $row: $name not replaced" ;;
        old) [ "$got" = "old ${name%.txt}" ] || fail "row $row: $name replaced" ;;
      esac
    done
  done <<'ROWS'
108 108|new|new|0
109 109|old|old|0
111|new|new|0
112|old|old|0
108 112|new|old|0
rename-cancel 108 109|new|old|0
113|old|old|255
close|old|old|255
ROWS
  # Rename: the new name is kept to 79 characters; the prompts and the list meanwhile.
  dir="$work/rename"
  mkdir -p "$dir" && printf 'old a' >"$dir/a.txt"
  long=$(printf 'n%.0s' $(seq 100))
  start "$dir" ../setup.exe
  drive click "$main" 1 wait "$ask" layout "$ask" "$rc_file" REPLACEFILEDLG \
    has "$ask" 101 a.txt has "$ask" 104 bytes has "$ask" 106 "modified on" \
    has "$ask" 105 "bytes" has "$ask" 107 "modified on" \
    has "$main" 103 "Extracting a.txt" enabled "$main" 101 0 enabled "$main" 1 0
  shot "$ask" prompt-replace
  shot "$main" main-installing
  drive click "$ask" 110 wait Rename layout Rename "$rc_file" RENAMEDLG text Rename 101 a.txt
  drive type Rename 102 "$long"
  shot Rename prompt-rename
  drive click Rename 1 gone "$main"
  ended_with 0
  [ -f "$dir/${long:0:79}" ] || fail "the new name is not cut to 79 characters: $(ls "$dir")"
  ;;
volume)
  # The second volume moved away: the prompt, its new place typed in.
  head -c 3000 /dev/urandom >"$work/app/sub/noise.bin"
  # Volumes a little larger than the stub that the first one carries.
  make_installer --method store --volume-size $(($(stat -c %s "$stub") + 1500)) -o setup.exe app/.
  first=setup.part1.exe
  [ -f "$work/$first" ] || fail "zubmake made no $first: $(ls "$work")"
  mkdir -p "$work/moved"
  # Each further volume is looked for beside the one found last.
  later=$(cd "$work" && ls setup.part* | grep -v "^$first\$")
  [ -n "$later" ] || fail "zubmake made one volume only"
  (cd "$work" && mv $later moved/)
  second=$(echo "$later" | head -n1)
  start "$work/run" "../$first"
  ask="Next volume is required"
  drive click "$main" 1 wait "$ask" layout "$ask" "$rc_file" ASKNEXTVOL has "$ask" 101 "$second"
  shot "$ask" prompt-next-volume
  drive type "$ask" 101 "..\\moved\\$second" click "$ask" 1 gone "$main"
  ended_with 0
  same_file "$work/app/sub/noise.bin" "$work/run/sub/noise.bin"
  ;;
browse)
  # Browse: the folder chosen in the system's browser becomes the destination.
  make_installer -o setup.exe app/.
  start "$work/run" ../setup.exe
  drive wait "$main" type "$main" 101 'placeholder' click "$main" 102 wait "Browse for Folder"
  shot "Browse for Folder" browse-folder
  drive click "Browse for Folder" 1 gone "Browse for Folder"
  "$wine_run" "$driver" text "$main" 101 placeholder >/dev/null 2>&1 && fail "the destination did not change"
  drive click "$main" 2
  ended_with 255
  ;;
silent)
  # /s: no window at all, the files, exit 0. While it installs, the installer's own process
  # holds none of the libraries that only a shown window or a script needs (rich edit, COM,
  # the shell, the dialogs): they would take megabytes of its memory for nothing. (Wine's
  # input method may load COM as the hidden window closes, after the last file.)
  make_installer -o setup.exe app/.
  ZUB_WINEDEBUG="-all,+pid,+loaddll,+file" start "$work/run" ../setup.exe /s 2>"$work/trace.txt"
  drive absent "$main" 3000
  ended_with 0
  same_file "$work/app/a.txt" "$work/run/a.txt"
  process=$(grep -m1 -o '^[0-9a-f]*:[0-9a-f]*:trace:loaddll:.*setup\.exe"' "$work/trace.txt" | cut -d: -f1)
  [ -n "$process" ] || fail "wine told nothing of the installer's libraries"
  grep "^$process:" "$work/trace.txt" >"$work/installer-trace.txt"
  last=$(grep -n 'trace:file:NtCreateFile.*\\run\\' "$work/installer-trace.txt" | tail -n1 | cut -d: -f1)
  [ -n "$last" ] || fail "wine told nothing of the installer's files"
  loaded=$(head -n "$last" "$work/installer-trace.txt" | grep 'trace:loaddll' |
    grep -o -i -E '\\(riched20|riched32|ole32|oleaut32|shell32|comdlg32)\.dll"' | tr -d '\\"' | sort -u | tr '\n' ' ')
  [ -z "$loaded" ] || fail "a silent installation loaded $loaded"
  # A damaged file: the hidden window shows after the run, its list with every line, the
  # error line among them.
  make_installer --method store -o damaged.exe app/.
  damage_second_file "$work/damaged.exe"
  start "$work/damaged" ../damaged.exe /s
  drive wait Error click Error 1 text "$main" 1 Close has "$main" 103 "Extracting a.txt" \
    has "$main" 103 "CRC failed in b.txt" has "$main" 103 "Extracting sub"
  shot "$main" main-silent-crc
  drive click "$main" 1 gone "$main"
  ended_with 3
  ;;
planted)
  # A riched20.dll beside the installer is never loaded. Wine is told to prefer a native
  # copy, as Windows does for a library that is not a known system one, and the probe shows
  # first that a bare-name load then takes the planted file.
  export ZUB_DLLOVERRIDES="riched20=n,b"
  make_installer -o setup.exe app/.
  mkdir -p "$work/run"
  cp "$planted" "$work/riched20.dll"
  export ZUB_PLANTED_MARK="$work/run/planted-loaded"
  cp "$probe" "$work/probe.exe"
  (cd "$work/run" && "$wine_run" ../probe.exe riched20.dll) >/dev/null 2>&1
  if [ ! -f "$ZUB_PLANTED_MARK" ]; then
    echo "SKIPPED: this system never loads a library from the program's folder"
    exit 77
  fi
  rm -f "$ZUB_PLANTED_MARK"
  start "$work/run" ../setup.exe
  drive wait "$main" click "$main" 2
  ended_with 255
  [ ! -f "$ZUB_PLANTED_MARK" ] || fail "the planted riched20.dll was loaded"
  ;;
demo)
  # The README's flow: the demo folder and script, no switches, Install.
  (cd "$work" && cp -r "$source_dir/demo" demo)
  make_installer --script demo/setup.txt -o demo-setup.exe demo/app/.
  start "$work/run" ../demo-setup.exe
  # The script's Title is the caption, its Text the text.
  drive wait "zubsfx demo" shows "zubsfx demo" 103 "This installs the zubsfx demo files." \
    click "zubsfx demo" 1 gone "zubsfx demo"
  ended_with 0
  diff -r "$work/demo/app" "$work/run" >/dev/null || fail "the installed files differ from demo/app"
  ;;
script_silent)
  # Silent=1 in the script: no window at all. Silent=2: the dialog with the destination
  # disabled, installing without a click; an existing file holds it on the replace prompt.
  printf 'Silent=1\r\n' >"$work/silent1.txt"
  printf 'Title=Quietly\r\nSilent=2\r\nText\r\n{\r\nnot shown\r\n}\r\n' >"$work/silent2.txt"
  make_installer --script silent1.txt -o one.exe app/.
  make_installer --script silent2.txt -o two.exe app/.
  start "$work/one" ../one.exe
  drive absent "$main" 3000
  ended_with 0
  same_file "$work/app/a.txt" "$work/one/a.txt"
  mkdir -p "$work/two" && printf 'old a' >"$work/two/a.txt"
  start "$work/two" ../two.exe
  drive wait "Confirm file replace" enabled Quietly 101 0 enabled Quietly 1 0
  "$wine_run" "$driver" has Quietly 103 "not shown" >/dev/null 2>&1 && fail "Silent=2 showed the text"
  shot Quietly main-silent2
  drive click "Confirm file replace" 111 gone Quietly
  ended_with 0
  same_file "$work/app/a.txt" "$work/two/a.txt"
  ;;
keywords)
  # One script with every keyword but Silent and TempMode (script_silent covers Silent;
  # the second installer here TempMode), installed the way a person would: the license
  # accepted, Install pressed. Presetup and Setup are a program recording its arguments.
  record="$work/record.txt"
  export ZUB_RECORD_FILE="$(winpath "$record")" ZUB_RECORD_APPEND=1
  recorder="$(winpath "$build/tests/unit/record_args.exe")"
  dest="$work/keywords/dest"
  mkdir -p "$dest"
  printf 'old contents' >"$dest/a.txt"
  printf 'old' >"$dest/old1.log" && printf 'old' >"$dest/old2.log" && printf 'kept' >"$dest/keep.txt"
  value_name=$(winpath "$dest" | tr ':\\/' '%%%')
  "$wine_run" reg delete 'HKCU\Software\Tovrin SFX' /v "$value_name" /f >/dev/null 2>&1
  {
    printf 'Title=Every keyword\r\nText\r\n{\r\nInstalls the test files.\r\n}\r\n'
    printf 'License=Terms\r\n{\r\nUse them well.\r\n}\r\n'
    printf 'Path=%s\r\nSavePath\r\nOverwrite=1\r\nDelete=old*.log\r\nExtSign=anything\r\n' "$(winpath "$dest")"
    printf 'Presetup="%s" pre "two words"\r\nSetup="%s" post\r\n' "$recorder" "$recorder"
    printf 'Shortcut=D,sub\\c.txt,,Described,Every keyword link\r\n'
  } >"$work/keywords.txt"
  make_installer --script keywords.txt -o keywords.exe app/.
  start "$work/keywords" ../keywords.exe
  drive wait Terms shows Terms 101 "Use them well." click Terms 1 \
    wait "Every keyword" shows "Every keyword" 103 "Installs the test files." \
    has "Every keyword" 101 dest
  shot "Every keyword" keywords
  drive click "Every keyword" 1 gone "Every keyword"
  ended_with 0
  same_file "$work/app/a.txt" "$dest/a.txt"
  same_file "$work/app/sub/c.txt" "$dest/sub/c.txt"
  [ ! -e "$dest/old1.log" ] && [ ! -e "$dest/old2.log" ] || fail "Delete=old*.log left a match"
  [ -f "$dest/keep.txt" ] || fail "Delete removed a file its mask does not match"
  # Presetup ran first, in the destination, with its arguments; Setup after the dialog,
  # which does not wait for it.
  grep -q '^\[pre\]\[two words\]$' "$record" || fail "Presetup: $(cat "$record")"
  for _ in $(seq 100); do grep -q '^\[post\]$' "$record" && break; sleep 0.1; done
  grep -q '^\[post\]$' "$record" || fail "Setup: $(cat "$record")"
  [ "$(grep -n '^\[p' "$record" | cut -d: -f1 | tr '\n' ' ')" = "1 3 " ] || fail "order: $(cat "$record")"
  saved=$("$wine_run" reg query 'HKCU\Software\Tovrin SFX' /v "$value_name" 2>/dev/null | tr -d '\r')
  [[ $saved == *"$(winpath "$dest")"* ]] || fail "SavePath: $saved"
  "$wine_run" reg delete 'HKCU\Software\Tovrin SFX' /v "$value_name" /f >/dev/null 2>&1
  # The prefix's Desktop folder is often a link to the Linux home folder.
  link=""
  for desktop in "$WINEPREFIX"/drive_c/users/*/Desktop; do
    [ -f "$desktop/Every keyword link.lnk" ] && link="$desktop/Every keyword link.lnk"
  done
  [ -n "$link" ] || fail "no desktop shortcut"
  grep -qa 'c.txt' "$link" || fail "the shortcut does not name sub\\c.txt"
  rm -f "$link"
  # TempMode without a question: the files go to a new ZubSFX folder, Setup runs there,
  # and the folder is gone at the end. (The windowed recorder: under wine a console
  # program's console host outlives it in that folder, so that it could not be removed.)
  rm -f "$record"
  printf 'TempMode\r\nSetup=record_args_gui.exe inside\r\n' >"$work/temp.txt"
  mkdir -p "$work/tempapp" && cp "$build/tests/windows/record_args_gui.exe" "$work/tempapp/"
  make_installer --script temp.txt -o temp.exe tempapp/.
  start "$work/temp" ../temp.exe
  ended_with 0
  grep -q '^\[inside\]$' "$record" || fail "TempMode Setup: $(cat "$record")"
  folder=$(sed -n 2p "$record" | tr -d '\r')
  [[ ${folder##*\\} == ZubSFX* ]] || fail "TempMode ran Setup in $folder"
  unix_folder=$("$wine_run" winepath -u "$folder" 2>/dev/null | tr -d '\r')
  [ -n "$unix_folder" ] && [ ! -e "$unix_folder" ] || fail "the temporary folder $folder is still there"
  ;;
tempmode)
  # TempMode removes the one folder it made and nothing else. The temporary folders are
  # compared before and after each run.
  temp=$("$wine_run" winepath -u "$("$wine_run" cmd /c echo %TEMP% | tr -d '\r')" 2>/dev/null | tr -d '\r')
  [ -d "$temp" ] || fail "no temporary folder: $temp"
  temp_folders() { (cd "$temp" && ls -d ZubSFX* 2>/dev/null); }
  before=$(temp_folders)
  record="$work/record.txt"
  export ZUB_RECORD_FILE="$(winpath "$record")"
  cp "$build/tests/unit/record_args.exe" "$work/app/"
  # Declining the license in a folder named like the temporary ones: nothing is removed.
  printf 'TempMode=Install Demo App now?@Demo App Setup\r\nLicense=Terms\r\n{\r\nAgree.\r\n}\r\nSetup=record_args.exe inside\r\n' >"$work/licensed.txt"
  make_installer --script licensed.txt -o licensed.exe app/.
  project="$work/zubsfx-project"
  mkdir -p "$project" && printf 'mine' >"$project/work.txt"
  start "$project" ../licensed.exe
  drive wait Terms click Terms 2 gone Terms absent "$main" 1500
  ended_with 255
  [ "$(ls "$project")" = work.txt ] && [ "$(cat "$project/work.txt")" = mine ] ||
    fail "declining the license changed $project: $(ls "$project")"
  # No to the question: no main dialog, nothing extracted, no folder made, 255.
  printf 'TempMode=Install Demo App now?@Demo App Setup\r\nSetup=record_args.exe inside\r\n' >"$work/question.txt"
  make_installer --script question.txt -o question.exe app/.
  start "$work/no" ../question.exe
  drive wait "Demo App Setup" has "Demo App Setup" 65535 "Install Demo App now?"
  shot "Demo App Setup" box-tempmode
  drive click "Demo App Setup" 7 gone "Demo App Setup" absent "$main" 1500
  ended_with 255
  [ -z "$(ls "$work/no")" ] || fail "answered No, yet files were extracted"
  [ "$(temp_folders)" = "$before" ] || fail "answered No, yet a temporary folder was left: $(temp_folders)"
  [ ! -e "$record" ] || fail "answered No, yet Setup ran"
  # Yes, with a console Setup: under wine its console host keeps the folder a moment after
  # the program has ended; the folder goes all the same.
  start "$work/yes" ../question.exe
  drive wait "Demo App Setup" click "Demo App Setup" 6 gone "Demo App Setup"
  ended_with 0
  grep -q '^\[inside\]' "$record" || fail "TempMode Setup: $(cat "$record")"
  folder=$(sed -n 2p "$record" | tr -d '\r')
  [[ ${folder##*\\} == ZubSFX* ]] || fail "TempMode ran Setup in $folder"
  [ "$(temp_folders)" = "$before" ] || fail "the temporary folder $folder is still there"
  [ "$(ls "$project")" = work.txt ] || fail "$project changed"
  ;;
license)
  # A script with a license and no Text: Decline ends with 255 and extracts nothing; Accept
  # leads to the main dialog with the built-in instructions. The browser library disabled,
  # as some run wine: the texts go plain through the browser that cannot be made.
  export ZUB_DLLOVERRIDES="mshtml="
  printf 'Title=Licensed\r\nLicense=Terms of use\r\n{\r\nYou may use these files.\r\n}\r\n' >"$work/license.txt"
  make_installer --script license.txt -o setup.exe app/.
  start "$work/declined" ../setup.exe
  drive wait "Terms of use" layout "Terms of use" "$rc_file" LICENSEDLG \
    etched "Terms of use" 347 224 349 \
    shows "Terms of use" 101 "You may use these files." \
    text "Terms of use" 1 Accept text "Terms of use" 2 Decline \
    focus "Terms of use" 101 selection "Terms of use" 101 0 0
  shot "Terms of use" license
  drive click "Terms of use" 2 gone "Terms of use" absent Licensed 1500
  ended_with 255
  [ -z "$(ls "$work/declined")" ] || fail "declined, yet files were extracted"
  start "$work/accepted" ../setup.exe
  drive click "Terms of use" 1 wait Licensed shows Licensed 103 "Press Install button" \
    click Licensed 1 gone Licensed
  ended_with 0
  same_file "$work/app/sub/c.txt" "$work/accepted/sub/c.txt"
  ;;
keyboard)
  # Without the mouse. The rename prompt's new name has the focus, all of it selected; Esc
  # there goes back to the replace prompt. After a stop (Cancel in the replace prompt)
  # Close has the focus: Enter closes, Esc too, Tab goes on to Cancel.
  make_installer --method store -o setup.exe app/.
  ask="Confirm file replace"
  for keys in 13 27 "9 13"; do
    dir="$work/stop-${keys// /-}"
    mkdir -p "$dir" && printf 'old a' >"$dir/a.txt"
    start "$dir" ../setup.exe
    drive click "$main" 1 click "$ask" 110 wait Rename focus Rename 102 \
      selection Rename 102 0 5 key Rename 27 gone Rename wait "$ask" click "$ask" 113 \
      text "$main" 1 Close focus "$main" 1
    [ "$keys" = "9 13" ] && drive key "$main" 9 focus "$main" 2
    drive key "$main" "${keys##* }" gone "$main"
    ended_with 255
    [ "$(cat "$dir/a.txt")" = "old a" ] || fail "keys $keys: a.txt was replaced"
  done
  # Esc while the installation runs is Cancel: the key pressed right after Install. The
  # installation is large enough not to be over before the key is read.
  python3 - "$work/many" <<'PY'
import os, sys
for d in range(10):
    os.makedirs(f"{sys.argv[1]}/d{d}")
    for i in range(200):
        with open(f"{sys.argv[1]}/d{d}/f{i}.bin", "wb") as f:
            f.write(os.urandom(2048))
PY
  make_installer --method store -o many.exe many/.
  start "$work/escape" ../many.exe
  drive wait "$main" press "$main" 1 27 gone "$main"
  ended_with 255
  [ "$(find "$work/escape" -type f | wc -l)" -lt 2000 ] || fail "Esc came after the installation"
  ;;
fatal)
  # A later volume that is not an archive stops the run: the dialog shows the reason and
  # Close, and waits; closing it ends with 2.
  head -c 3000 /dev/urandom >"$work/app/sub/noise.bin"
  make_installer --method store --volume-size $(($(stat -c %s "$stub") + 1500)) -o setup.exe app/.
  first=setup.part1.exe
  second=$(cd "$work" && ls setup.part* | grep -v "^$first\$" | head -n1)
  [ -n "$second" ] || fail "zubmake made one volume only"
  head -c 4000 /dev/zero >"$work/$second"
  start "$work/run" "../$first"
  drive click "$main" 1 has "$main" 103 "unknown format or damaged" text "$main" 1 Close
  shot "$main" main-fatal
  # Still there: it waits for the user.
  sleep 1
  drive wait "$main" click "$main" 1 gone "$main"
  ended_with 2
  ;;
first_window)
  # A browser that never gives a document: the dialogs come at once with their texts in
  # plain text, however the browser fails (its engine missing, as wine has it here; its
  # library or its frame disabled). By the time the license dialog shows, the installer's
  # debug strings say why each of the three texts went plain: the first on the browser's
  # own word, not after the wait for a document, the other two at once because the
  # browser had failed before.
  {
    printf 'Title=Welcome\r\nText\r\n{\r\nWelcome to the demo.\r\n}\r\n'
    printf 'License=Terms\r\n{\r\nUse them well.\r\n}\r\n'
  } >"$work/first.txt"
  make_installer --script first.txt -o setup.exe app/.
  for overrides in "" "mshtml=" "ieframe=d"; do
    name=${overrides:-as-installed}
    log="$work/$name.log"
    ZUB_DLLOVERRIDES="$overrides" ZUB_WINEDEBUG="-all,+debugstr" start "$work/$name" ../setup.exe 2>"$log"
    drive wait Terms
    reasons=$(sed -n 's/.*"zubsfx: plain text: \(.*\)\\n".*/\1/p' "$log")
    first=$(head -n1 <<<"$reasons")
    [ -n "$first" ] && [ "$first" != "no document within 10 s" ] ||
      fail "$name: the first text went plain for \"$first\""
    [ "$(tail -n +2 <<<"$reasons" | sort | uniq -c | tr -s ' ')" = " 2 the browser failed before" ] ||
      fail "$name: the texts went plain for: $reasons"
    drive shows Terms 101 "Use them well." click Terms 1 \
      wait Welcome shows Welcome 103 "Welcome to the demo." click Welcome 2 gone Welcome
    ended_with 255
  done
  ;;
replace_sizes)
  # Sizes with the user's digit grouping, up to the largest 32-bit size (a sparse file).
  make_installer --method store -o setup.exe app/.
  mkdir -p "$work/run" && truncate -s 4294967295 "$work/run/a.txt"
  start "$work/run" ../setup.exe
  drive click "$main" 1 wait "Confirm file replace"
  separator=$("$wine_run" reg query 'HKCU\Control Panel\International' /v sThousand 2>/dev/null |
    tr -d '\r' | awk '/sThousand/ {print $3}')
  separator=${separator:-,}
  drive text "Confirm file replace" 104 "4${separator}294${separator}967${separator}295 bytes" \
    text "Confirm file replace" 105 "12 bytes"
  drive click "Confirm file replace" 109 gone "$main"
  ended_with 0
  [ "$(stat -c %s "$work/run/a.txt")" = 4294967295 ] || fail "a.txt was replaced"
  ;;
replace_translated)
  # Translations at their limits: the replace prompt's own texts at 1023 characters, and
  # "modified on" and "bytes" at the 63 that the prompt keeps of them, which zubmake takes;
  # then those two at 255 characters, which it refuses, put in by hand. Either way the
  # prompt shows them at most 63 long beside the right sizes (an existing file of 4 bytes,
  # the new one of 12).
  python3 - "$work" <<'PY' || fail "tables"
import sys, zlib
work = sys.argv[1]
def key(prefix, text):
    return '%08x' % zlib.crc32(prefix + text.encode())
def long(word, n):
    return ((word + ' ') * n)[:n]
statics = ["The following file already exists", "Would you like to replace the existing file",
           "with this one ?", "&Yes", "Yes to &All", "&Rename", "&No", "No to A&ll", "&Cancel"]
dialog = ''.join('%s="%s"\n' % (key(b'$REPLACEFILEDLG', t), long(t.replace('&', ''), 1023))
                 for t in statics)
for name, n in (('limits', 63), ('long', 255)):
    labels = '%s="%s"\n%s="%s"\n' % (key(b's', 'modified on'), long('changed-on', n),
                                     key(b's', 'bytes'), long('octets', n))
    open('%s/%s.txt' % (work, name), 'w').write('***messages***\n' + dialog + labels)
open(work + '/static.txt', 'w').write(long(statics[0], 1023))
open(work + '/modified.txt', 'w').write(long('changed-on', 63))
open(work + '/bytes.txt', 'w').write(long('octets', 63))
PY
  (cd "$work" && "$wine_run" "$zubmake" messages check limits.txt) >/dev/null 2>&1 ||
    fail "messages check refused the table at the limits"
  refused=$(cd "$work" && "$wine_run" "$zubmake" messages check long.txt 2>&1 >/dev/null)
  [[ $refused == *'message 128 ("bytes") has 255 characters'*'shows only 63'* ]] &&
    [[ $refused == *'message 129 ("modified on") has 255 characters'* ]] ||
    fail "messages check: $refused"
  make_installer --method store --messages limits.txt -o limits.exe app/.
  make_installer --method store -o plain.exe app/.
  python3 - "$stub" "$work/plain.exe" "$work/long.txt" "$work/long.exe" <<'PY' || fail "splice"
import sys
stub, plain, table = (open(p, 'rb').read() for p in sys.argv[1:4])
# zubmake filled in the stub's check record; put together by hand, the installer has none.
tag = plain.find(b'\x7fzschk\x1b\x01')
assert tag > 0 and (plain[:tag + 8] + bytes(24) + plain[tag + 32:]).startswith(stub)
open(sys.argv[4], 'wb').write(stub + table + b'\0' + plain[len(stub):])
PY
  ask="Confirm file replace"
  static=$(cat "$work/static.txt") modified=$(cat "$work/modified.txt") bytes=$(cat "$work/bytes.txt")
  for kind in limits long; do
    mkdir -p "$work/$kind" && printf 'old!' >"$work/$kind/a.txt"
    start "$work/$kind" "../$kind.exe"
    # The text ends in the middle of a word at 63: the date follows it there.
    drive click "$main" 1 wait "$ask" text "$ask" -1 "$static" has "$ask" 101 a.txt \
      text "$ask" 104 "4 $bytes" text "$ask" 105 "12 $bytes" \
      has "$ask" 106 "$modified " has "$ask" 107 "$modified "
    shot "$ask" "prompt-replace-$kind"
    drive click "$ask" 109 gone "$main"
    ended_with 0
    [ "$(cat "$work/$kind/a.txt")" = 'old!' ] || fail "$kind: a.txt was replaced"
  done
  ;;
translated)
  # The example German table, in the ANSI code page: captions, buttons, the text and the
  # messages of a run with damaged data in German.
  iconv -f UTF-8 -t CP1252 "$source_dir/demo/messages-de.txt" >"$work/de.txt" || fail "iconv"
  make_installer --method store --messages de.txt -o setup.exe app/.
  damage_second_file "$work/setup.exe"
  de="Tovrin selbstentpackendes Archiv"
  start "$work/run" ../setup.exe
  drive wait "$de" text "$de" 1 Installieren text "$de" 2 Abbrechen text "$de" 102 "&Durchsuchen..." \
    text "$de" -1 "&Zielordner" \
    shows "$de" 103 "Klicken Sie auf Installieren, um mit dem Entpacken zu beginnen."
  shot "$de" translated-main
  drive click "$de" 1 has Fehler 65535 "Einige Installationsdateien sind"
  shot Fehler translated-box
  drive click Fehler 1 has "$de" 1 "Schlie" has "$de" 103 "Entpacke a.txt" \
    has "$de" 103 "b.txt"
  shot "$de" translated-finished
  drive click "$de" 1 gone "$de"
  ended_with 3
  ;;
scaled)
  # A size entry of 150*120 for STARTDLG: the dialog and its controls, read back, against
  # the same dialog without the entry.
  printf '***messages***\r\n3478d231="150*120"\r\n' >"$work/scale.txt"
  make_installer -o plain.exe app/.
  make_installer --messages scale.txt -o scaled.exe app/.
  for kind in plain scaled; do
    start "$work/$kind" "../$kind.exe"
    drive wait "$main" rects "$main" "$work/$kind.rects"
    drive click "$main" 2 gone "$main"
    ended_with 255
  done
  python3 - "$work/plain.rects" "$work/scaled.rects" <<'PY' || fail "the scaled layout is wrong"
import sys
def read(name):
    rows = [line.split() for line in open(name)]
    window = [int(v) for v in rows[0][1:]]
    client = [int(v) for v in rows[1][1:]]
    frame = int(rows[2][1])
    children = [(int(r[1]), r[2], [int(v) for v in r[3:]]) for r in rows[3:]]
    return window, client, frame, children
def pct(v, p):  # signed 32-bit, truncating toward zero
    q = abs(v * p) // 100
    return q if v * p >= 0 else -q
W, C, frame, before = read(sys.argv[1])
W2, C2, _, after = read(sys.argv[2])
fw = (W[2] - W[0] + 1) - C[2]
fh = (W[3] - W[1] + 1) - C[3]
bad = []
if (W2[2] - W2[0], W2[3] - W2[1]) != (pct(C[2], 150) + fw, pct(C[3], 120) + fh):
    bad.append("dialog %s, client %s before %s" % (W2, C2, C))
fh -= frame
half = int(fw / 2)
for (cid, cls, r), (cid2, cls2, r2) in zip(before, after):
    # The text area is made anew from the scaled template control, one pixel larger.
    if cid == 103:
        continue
    left = pct(r[0] - W[0] - half, 150)
    top = pct(r[1] - W[1] - fh, 120)
    width = pct(r[2] - r[0] + 1, 150)
    height = pct(r[3] - r[1] + 1, 120)
    # Where the children are now, in the dialog's client area.
    ox = W2[0] + (W2[2] - W2[0] - C2[2]) // 2
    oy = W2[3] - C2[3] - (W2[2] - W2[0] - C2[2]) // 2
    got = (r2[0] - ox, r2[1] - oy, r2[2] - r2[0], r2[3] - r2[1])
    want = (left, top, width, height)
    # A drop-down box keeps the height of its edit field.
    if cls.lower() == "combobox":
        got, want = got[:3], want[:3]
    if any(abs(a - b) > 1 for a, b in zip(got, want)):
        bad.append("control %d (%s): %s, expected %s" % (cid, cls, got, want))
print("\n".join(bad))
sys.exit(1 if bad else 0)
PY
  ;;
rtl)
  # The direction entry "RTL" mirrors every dialog; without it nothing is mirrored.
  printf '***messages***\r\n50a17ae8="RTL"\r\n' >"$work/rtl.txt"
  make_installer --messages rtl.txt -o rtl.exe app/.
  make_installer -o ltr.exe app/.
  start "$work/rtl" ../rtl.exe
  drive wait "$main" rtl "$main" 1
  shot "$main" rtl-main
  drive click "$main" 2 gone "$main"
  ended_with 255
  start "$work/ltr" ../ltr.exe
  drive wait "$main" rtl "$main" 0 click "$main" 2 gone "$main"
  ended_with 255
  ;;
*)
  fail "unknown scenario"
  ;;
esac
echo "PASSED: $scenario"
