#!/usr/bin/env bash
# Checks the Windows release that `cmake --workflow --preset windows-release` made, under
# Wine, in a Wine prefix of its own made afresh (build/windows-release/wine-check): what
# the zip holds; then the installer, as a user without administrator rights would run it,
# silently: the installed files, the Start-menu shortcut and the entry in the list of
# installed apps; the installed zelmor-run.exe: its version and license, a run on a small
# tree started in the program's folder (where the shortcut keeps the settings) and its
# undo, and a run by capture dates over the sample photos; then the silent uninstall,
# after which only the settings and journals of that run are left. Needs no display.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$(pwd)

fail() {
  echo "windows-release-check: $*" >&2
  exit 1
}
step() { echo "windows-release-check: $*"; }

build=build/windows-release
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
zip="$build/zelmor-$version-windows-x64.zip"
setup="$build/zelmor-$version-setup.exe"
[ -n "$version" ] && [ -f "$zip" ] && [ -f "$setup" ] ||
  fail "no $zip or $setup: make them with cmake --workflow --preset windows-release"

export WINEPREFIX="$source_dir/$build/wine-check"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export TZ=Europe/Berlin
work=$(mktemp -d)
cleanup() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Wine as on a Japanese system.
wine_ja() { env LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 wine "$@" </dev/null; }
# A Windows program's output, its lines ending in LF as here.
win() { wine_ja "$@" | tr -d '\r'; }
# The Linux path of a Windows one, and back.
unix_path() { winepath -u "$1" 2>/dev/null; }
windows_path() { winepath -w "$1" 2>/dev/null; }

step "what $zip holds"
listing=$(cmake -E tar tf "$zip" | grep -v '/$' | sort)
expected_files="zelmor.exe
zelmor-run.exe
zelmor-dates.exe
README-ja.txt
README-en.txt
LICENSE.txt
licenses/exiv2-copyright.txt
licenses/exiv2-COPYING-GPL-2.0.txt
licenses/expat-copyright.txt
licenses/expat-COPYING.txt
licenses/zlib-copyright.txt
licenses/xxhash-copyright.txt
licenses/mingw-w64-runtime-and-winpthreads-copyright.txt
licenses/gcc-runtime-libstdc++-libgcc-copyright.txt"
expected=$(sed "s|^|zelmor-$version-windows-x64/|" <<<"$expected_files" | sort)
[ "$listing" = "$expected" ] || fail "the zip holds
$listing
instead of
$expected"
mkdir "$work/unzipped"
(cd "$work/unzipped" && cmake -E tar xf "$source_dir/$zip")
unzipped="$work/unzipped/zelmor-$version-windows-x64"
cmp -s <(tr -d '\r' <"$unzipped/LICENSE.txt") LICENSE || fail "LICENSE.txt is not the project's license"
grep -q 'GCC RUNTIME LIBRARY EXCEPTION' "$unzipped/licenses/gcc-runtime-libstdc++-libgcc-copyright.txt" ||
  fail "the GCC runtime's license lacks its exception"
grep -q 'winpthreads' "$unzipped/licenses/mingw-w64-runtime-and-winpthreads-copyright.txt" ||
  fail "the mingw-w64 runtime's license does not cover winpthreads"
grep -q 'Version 2, June 1991' "$unzipped/licenses/exiv2-COPYING-GPL-2.0.txt" || fail "exiv2's license is not the GPL 2"
grep -q 'License: BSD-2-clause' "$unzipped/licenses/xxhash-copyright.txt" || fail "xxhash's license is not the one its package states"
for readme in README-ja.txt README-en.txt; do
  grep -q "zelmor.exe -h" "$unzipped/$readme" || fail "$readme does not say how to keep the settings beside the program"
  # Every library of the licenses folder is named with its license.
  for library in exiv2 expat zlib xxhash mingw-w64; do
    grep -q "$library" "$unzipped/$readme" || fail "$readme does not name $library among the licenses"
  done
  [ "$(head -c 200 "$unzipped/$readme" | grep -c $'\r$')" -gt 0 ] || fail "$readme has no CR LF line ends"
done
# exiv2 runs in the date reader alone, never in the programs that move files.
for program in zelmor.exe zelmor-run.exe; do
  ! grep -q 'Exiv2' "$unzipped/$program" || fail "$program holds exiv2"
done
grep -q 'Exiv2' "$unzipped/zelmor-dates.exe" || fail "zelmor-dates.exe holds no exiv2"
for program in zelmor.exe zelmor-run.exe zelmor-dates.exe; do
  file "$unzipped/$program" | grep -q 'PE32+ executable (.*) x86-64.*, for MS Windows' ||
    fail "$program: $(file "$unzipped/$program")"
  # Linked statically: the system's DLLs alone.
  dlls=$(x86_64-w64-mingw32-objdump -p "$unzipped/$program" | sed -n 's/^\tDLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
  for dll in $dlls; do
    case "$dll" in
      kernel32.dll | user32.dll | gdi32.dll | shell32.dll | ole32.dll | comctl32.dll | uxtheme.dll | \
        advapi32.dll | msvcrt.dll | psapi.dll | ws2_32.dll | shlwapi.dll | api-ms-win-*) ;;
      *) fail "$program needs $dll, which Windows does not have" ;;
    esac
  done
done

step "a new Wine prefix"
rm -rf "$WINEPREFIX"
wineboot --init >/dev/null 2>&1 </dev/null
wineserver -w

step "install silently: $setup /S"
started=$(date +%s)
wine_ja "$setup" /S
wineserver -w
step "installed in $(($(date +%s) - started)) s"
local_app_data=$(win cmd /c echo %LOCALAPPDATA%)
app_data=$(win cmd /c echo %APPDATA%)
instdir_windows="$local_app_data\\Programs\\Zelmor"
instdir=$(unix_path "$instdir_windows")
[ -d "$instdir" ] || fail "nothing in $instdir_windows"
installed=$(cd "$instdir" && find . -type f | sed 's|^\./||' | sort)
[ "$installed" = "$(printf '%s\nuninstall.exe\n' "$expected_files" | sort)" ] ||
  fail "$instdir_windows holds
$installed"
for file in $expected_files; do
  cmp -s "$unzipped/$file" "$instdir/$file" || fail "the installed $file is not the zip's"
done

step "the Start-menu shortcut"
shortcut=$(unix_path "$app_data\\Microsoft\\Windows\\Start Menu\\Programs\\Zelmor.lnk")
[ -f "$shortcut" ] || fail "no Zelmor.lnk in the user's Start menu"
# Its target and arguments, as the UTF-16 strings of the link.
link_text=$(strings -n 2 -el "$shortcut"; strings -n 2 "$shortcut")
grep -Fq "$instdir_windows\\zelmor.exe" <<<"$link_text" || fail "the shortcut does not start the installed zelmor.exe: $link_text"
grep -qx -- "-h" <<<"$link_text" || fail "the shortcut does not keep the settings beside the program: $link_text"

step "the uninstall entry"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zelmor'
entry=$(win reg query "$key") || fail "no $key"
value() { sed -n "s/^ *$1 *REG_[A-Z_]* *//p" <<<"$entry"; }
[ "$(value DisplayName)" = "Zelmor $version" ] || fail "DisplayName: $entry"
[ "$(value DisplayVersion)" = "$version" ] || fail "DisplayVersion: $entry"
[ "$(value InstallLocation)" = "$instdir_windows" ] || fail "InstallLocation: $entry"
[ "$(value UninstallString)" = "\"$instdir_windows\\uninstall.exe\"" ] || fail "UninstallString: $entry"
[ "$(value QuietUninstallString)" = "\"$instdir_windows\\uninstall.exe\" /S" ] || fail "QuietUninstallString: $entry"
if win reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zelmor' >/dev/null 2>&1; then
  fail "the installer wrote to the machine's list, which needs administrator rights"
fi

step "the installed zelmor-run.exe"
run_exe="$instdir_windows\\zelmor-run.exe"
out=$(win "$run_exe" --version)
[ "$(sed -n 1p <<<"$out")" = "zelmor-run $version" ] || fail "zelmor-run.exe --version: $out"
grep -Fqx "License GPL-3.0-or-later: GNU GPL version 3 or later <https://www.gnu.org/licenses/gpl-3.0.html>." <<<"$out" ||
  fail "zelmor-run.exe --version names no license: $out"
run="$work/run"
mkdir -p "$run/photos/2023/trip" "$run/photos/scans" "$run/gathered"
echo one >"$run/photos/2023/DSC_0001.JPG"
echo two >"$run/photos/2023/trip/IMG_7.jpeg"
echo three >"$run/photos/scans/page.png"
echo text >"$run/photos/scans/notes.txt"
# Started in the program's folder, as the shortcut starts the window: the settings and the
# journal go there, where they outlive an uninstall.
out=$(cd "$instdir" && win "$run_exe" --folder "$(windows_path "$run/photos")" --dest "$(windows_path "$run/gathered")" \
  --set swDate1=0 --set Partition=0 --set DelFolder=1 --save)
[ "$(sed -n 1p <<<"$out")" = "taken 3, moved 3, copied 0, renamed 0, failed 0, folders removed 2, next serial 3" ] ||
  fail "run: $out"
[ "$(cat "$run/gathered/IMG000000.JPG" "$run/gathered/IMG000001.jpeg" "$run/gathered/IMG000002.png")" = "one
two
three" ] || fail "the gathered files"
[ -f "$run/photos/scans/notes.txt" ] && [ ! -e "$run/photos/2023" ] || fail "the source tree after the run"
grep -q '^nInit=3' "$instdir/Zelmor.ini" || fail "the next serial was not stored beside the program"
[ "$(ls "$instdir/Zelmor.journal" | wc -l)" = 1 ] || fail "the run kept no journal beside the program"
out=$(cd "$instdir" && win "$run_exe" --undo) || fail "undo: $out"
[ "$(cat "$run/photos/2023/DSC_0001.JPG" "$run/photos/2023/trip/IMG_7.jpeg" "$run/photos/scans/page.png")" = "one
two
three" ] || fail "undo did not bring the files back: $out"
[ -z "$(ls -A "$run/gathered")" ] || fail "undo left files gathered: $out"

step "a run by capture dates"
# The exif.org samples that their cameras dated in 2000; the others are of other years or
# record no date, and their files are created today.
dated="$work/dated"
mkdir -p "$dated/photos" "$dated/gathered"
cp "$source_dir"/tests/data/photos/exif-org/*.jpg "$dated/photos/"
# exiv2 writes past a buffer on this one where it is built for Linux; as built for Windows
# it reads the file without doing so. Either way the installed date reader is started, the
# file is named as one without a capture date (unreadable where the reading cost a reader),
# and the run goes on.
cp "$source_dir"/tests/data/photos/hostile/riff_overflow.wav "$dated/photos/zz-broken.jpg"
out=$(cd "$dated" && win "$run_exe" --settings none.ini --folder "$(windows_path "$dated/photos")" \
  --dest "$(windows_path "$dated/gathered")" --set ExtMode=1 --set Partition=0 --set swDate0=1 --set swDate1=1 \
  --from 2000-1-1 --to 2000-12-31 --date-source capture --dry-run --json) || fail "capture-date run: $out"
taken=$(grep -o '"path":"[^"]*"' <<<"$out" | sed 's/.*[\\/]//; s/"$//' | LC_ALL=C sort | tr '\n' ' ')
[ "$taken" = "fujifilm-finepix40i.jpg fujifilm-mx1700.jpg kodak-dc210.jpg olympus-c960.jpg ricoh-rdc5300.jpg sanyo-vpcsx550.jpg sony-cybershot.jpg " ] ||
  fail "by capture date, 2000 took: $taken ($out)"
grep -Fq '"date":"2000-10-26T16:46:51","dateSource":"exif"' <<<"$out" || fail "kodak-dc210.jpg's capture date: $out"
grep -Eq '"(unreadable|fellBack)":\[("[^"]*",)*"[^"]*zz-broken\.jpg"' <<<"$out" ||
  fail "the damaged file is not named as one without a capture date: $out"

step "uninstall while zelmor.exe runs: refused, nothing removed"
# zelmor.exe needs a display of its own for its window; the uninstaller runs in place
# (_?=), so that its exit code is its own.
xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" bash -c '
  set -u
  cd "$1"
  env LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 wine "$2\\zelmor.exe" -h </dev/null >/dev/null 2>&1 &
  window=$!
  for _ in $(seq 1 100); do
    env LANG=ja_JP.UTF-8 wine tasklist 2>/dev/null | grep -qi "^zelmor.exe" && break
    sleep 0.2
  done
  sleep 2
  status=0
  env LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 wine "$2\\uninstall.exe" /S "_?=$2" </dev/null || status=$?
  kill "$window" 2>/dev/null || true
  env LANG=ja_JP.UTF-8 wine taskkill /f /im zelmor.exe >/dev/null 2>&1 || true
  wineserver -w
  echo "$status" >"$3"
' bash "$instdir" "$instdir_windows" "$work/refused-status"
[ "$(cat "$work/refused-status")" = 2 ] || fail "the uninstall while zelmor.exe ran exited $(cat "$work/refused-status"), not 2"
for file in $expected_files; do
  [ -f "$instdir/$file" ] || fail "the refused uninstall removed $file"
done
[ -f "$shortcut" ] || fail "the refused uninstall removed the shortcut"
win reg query "$key" >/dev/null 2>&1 || fail "the refused uninstall removed the uninstall entry"

step "uninstall silently"
started=$(date +%s)
wine_ja "$instdir_windows\\uninstall.exe" /S
# The uninstaller runs on from a copy of itself in %TEMP%, and returns at once: the Wine
# server ends once every program has.
wineserver -w
step "uninstalled in $(($(date +%s) - started)) s"
left=$(cd "$instdir" && find . -mindepth 1 -maxdepth 1 | sed 's|^\./||' | sort | tr '\n' ' ')
[ "$left" = "Zelmor.ini Zelmor.journal " ] || fail "after the uninstall $instdir_windows holds: $left"
[ ! -e "$shortcut" ] || fail "the shortcut is left"
if win reg query "$key" >/dev/null 2>&1; then fail "the uninstall entry is left"; fi
step "all good: zelmor $version for Windows"
