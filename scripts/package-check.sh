#!/usr/bin/env bash
# Checks the Debian package that `cmake --workflow --preset package` made: installs it with
# apt-get, checks what it holds (its copyright file, changelog and README too, and that
# zelmor-run(1) names every option of zelmor-run) and that the
# installed programs work (versions and license, a small run and its undo), validates the
# desktop entry, starts the window with the entry's own command line under a virtual
# display in a fresh home folder, closes it as a logout would, checks that the settings
# went to ~/.config/zelmor and nothing into the home folder itself, and removes the package
# again. Needs root or sudo; needs no display.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() {
  echo "package-check: $*" >&2
  exit 1
}
step() { echo "package-check: $*"; }

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/release/CMakeCache.txt 2>/dev/null || true)
arch=$(dpkg --print-architecture)
deb="build/package/zelmor_${version}_${arch}.deb"
[ -n "$version" ] && [ -f "$deb" ] || fail "no package $deb: make it with cmake --workflow --preset package"
if dpkg-query -W -f='${Status}' zelmor 2>/dev/null | grep -q 'ok installed'; then
  fail "a zelmor package is installed already; remove it first (apt-get purge zelmor)"
fi

work=$(mktemp -d)
installed=0
cleanup() {
  if [ "$installed" = 1 ]; then
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get purge -y -q zelmor >/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

step "fields of $deb"
[ "$(dpkg-deb -f "$deb" Package)" = zelmor ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "package architecture"
depends=$(dpkg-deb -f "$deb" Depends)
depended=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/[ (].*//')
for lib in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libmimalloc2.0 libexiv2-27; do
  grep -Fqx "$lib" <<<"$depended" || fail "Depends lacks $lib: $depends"
done

step "install"
installed=1
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "./$deb"
dpkg-query -W -f='${Status}' zelmor | grep -q 'ok installed' || fail "not installed"

step "contents"
expected="/usr/bin/zelmor
/usr/bin/zelmor-run
/usr/libexec/zelmor/zelmor-dates
/usr/share/applications/zelmor.desktop
/usr/share/icons/hicolor/scalable/apps/zelmor.svg
/usr/share/man/man1/zelmor-run.1.gz
/usr/share/man/man1/zelmor.1.gz"
files=$(dpkg -L zelmor | while read -r f; do if [ -f "$f" ] && [ ! -L "$f" ]; then echo "$f"; fi; done | grep -v '^/usr/share/doc/' | sort)
[ "$files" = "$expected" ] || fail "the package holds
$files
instead of
$expected"
# exiv2 runs in the date reader alone, never in the programs that move files.
for program in /usr/bin/zelmor /usr/bin/zelmor-run; do
  ! ldd "$program" | grep -q libexiv2 || fail "$program links exiv2"
done
ldd /usr/libexec/zelmor/zelmor-dates | grep -q libexiv2 || fail "zelmor-dates does not link exiv2"
for program in /usr/bin/zelmor /usr/bin/zelmor-run /usr/libexec/zelmor/zelmor-dates; do
  [ -x "$program" ] || fail "$program is not executable"
  file -L "$program" | grep -q 'ELF 64-bit.*, stripped' || fail "$program: $(file -L "$program")"
done
# The programs' allocator is mimalloc, for the C++ library's new as much as for the program.
for program in /usr/bin/zelmor /usr/bin/zelmor-run; do
  bound=$(LD_DEBUG=bindings "$program" --version 2>&1 >/dev/null | grep "libstdc++.*normal symbol \`malloc'" | head -n 1)
  grep -q 'to /.*libmimalloc' <<<"$bound" || fail "$program: the C++ library's malloc is not mimalloc's: ${bound:-not bound}"
done
for page in zelmor zelmor-run; do
  gzip -t "/usr/share/man/man1/$page.1.gz" || fail "$page.1.gz is no gzip file"
  zcat "/usr/share/man/man1/$page.1.gz" | grep -q "^\.TH .* \"zelmor $version\"" || fail "$page(1) lacks its title line"
done
zcat /usr/share/man/man1/zelmor-run.1.gz >"$work/zelmor-run.1"
sh tests/scripts/ManualPageTest.sh /usr/bin/zelmor-run "$work/zelmor-run.1" || fail "zelmor-run(1) misses options"

step "copyright, changelog and README"
doc=/usr/share/doc/zelmor
[ "$(cd "$doc" && LC_ALL=C ls | LC_ALL=C sort)" = "README.md.gz
changelog.gz
copyright" ] || fail "$doc holds $(ls "$doc")"
gzip -t "$doc/README.md.gz" || fail "README.md.gz is no gzip file"
zcat "$doc/README.md.gz" | cmp -s - README.md || fail "$doc/README.md.gz is not the README"
[ "$(sed -n 1p "$doc/copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
  fail "$doc/copyright is not in the machine-readable format"
# Every stanza's License names a license that a stanza of its own spells out.
licensed=$(sed -n 's/^License: //p' "$doc/copyright" | sort -u)
[ "$(sed -n '/^Files: \*$/,/^$/s/^License: //p' "$doc/copyright")" = "GPL-3+" ] || fail "the program's files are not GPL-3+"
for license in $licensed; do
  awk -v l="License: $license" '$0 == l { getline; if ($0 ~ /^ /) found = 1 } END { exit !found }' "$doc/copyright" ||
    fail "$doc/copyright names $license without its text"
done
gzip -t "$doc/changelog.gz" || fail "changelog.gz is no gzip file"
zcat "$doc/changelog.gz" >"$work/changelog"
[ "$(dpkg-parsechangelog -l "$work/changelog" -S Source)" = zelmor ] || fail "the changelog is not zelmor's"
[ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$version" ] ||
  fail "the changelog's newest entry is not $version"

step "versions"
license_line="License GPL-3.0-or-later: GNU GPL version 3 or later <https://www.gnu.org/licenses/gpl-3.0.html>."
out=$(env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/zelmor --version)
[ "$(sed -n 1p <<<"$out")" = "zelmor $version" ] && grep -Fqx "$license_line" <<<"$out" || fail "zelmor --version: $out"
out=$(/usr/bin/zelmor-run --version)
[ "$(sed -n 1p <<<"$out")" = "zelmor-run $version" ] && grep -Fqx "$license_line" <<<"$out" || fail "zelmor-run --version: $out"
env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/zelmor --help | grep -q -- '--settings-folder' || fail "zelmor --help"

step "a run from /usr/bin/zelmor-run"
run="$work/run"
mkdir -p "$run/photos/2023/trip" "$run/photos/scans" "$run/gathered"
echo one >"$run/photos/2023/DSC_0001.JPG"
echo two >"$run/photos/2023/trip/IMG_7.jpeg"
echo three >"$run/photos/scans/page.png"
echo text >"$run/photos/scans/notes.txt"
out=$(cd "$run" && /usr/bin/zelmor-run --settings Zelmor.ini --folder photos --dest gathered \
  --set swDate1=0 --set Partition=0 --set DelFolder=1 --save)
# The summary line first; what was left and why may follow.
[ "$(sed -n 1p <<<"$out")" = "taken 3, moved 3, copied 0, renamed 0, failed 0, folders removed 2, next serial 3" ] ||
  fail "run: $out"
[ "$(cat "$run/gathered/IMG000000.JPG" "$run/gathered/IMG000001.jpeg" "$run/gathered/IMG000002.png")" = "one
two
three" ] || fail "the gathered files"
[ -f "$run/photos/scans/notes.txt" ] && [ ! -e "$run/photos/2023" ] || fail "the source tree after the run"
grep -q '^nInit=3' "$run/Zelmor.ini" || fail "the next serial was not stored"
[ "$(ls "$run/Zelmor.journal" | wc -l)" = 1 ] || fail "the run kept no journal"
out=$(cd "$run" && /usr/bin/zelmor-run --undo) || fail "undo: $out"
[ "$(cat "$run/photos/2023/DSC_0001.JPG" "$run/photos/2023/trip/IMG_7.jpeg" "$run/photos/scans/page.png")" = "one
two
three" ] || fail "undo did not bring the files back: $out"
[ -z "$(ls -A "$run/gathered")" ] || fail "undo left files gathered: $out"

step "a run by capture dates, with a file that crashes exiv2"
# The installed date reader is started; the file on which exiv2 writes past a buffer
# costs it and is named unreadable, and the run goes on to move both files.
dated="$work/dated"
mkdir -p "$dated/photos" "$dated/gathered"
cp tests/data/photos/other/Canon_40D.jpg "$dated/photos/a.jpg"
cp tests/data/photos/hostile/riff_overflow.wav "$dated/photos/b.jpg"
out=$(cd "$dated" && /usr/bin/zelmor-run --settings none.ini --folder "$dated/photos" --dest "$dated/gathered" \
  --set Partition=0 --set swDate0=1 --set swDate1=1 --from 2008-1-1 --to 2099-12-31 --date-source capture --json) ||
  fail "capture-date run: $out"
grep -Fq "\"unreadable\":[\"$dated/photos/b.jpg\"]" <<<"$out" || fail "b.jpg is not named unreadable: $out"
[ -f "$dated/gathered/IMG000000.jpg" ] && [ -f "$dated/gathered/IMG000001.jpg" ] || fail "the capture-date run moved: $(ls "$dated/gathered")"

step "desktop entry"
entry=/usr/share/applications/zelmor.desktop
desktop-file-validate "$entry" || fail "desktop-file-validate $entry"
grep -qx "X-Zelmor-Version=$version" "$entry" || fail "the entry lacks X-Zelmor-Version=$version"
exec_line=$(sed -n 's/^Exec=//p' "$entry" | sed 's/ %[fFuUdDnNickvm]//g')
[ -n "$exec_line" ] || fail "the entry has no Exec="
read -r -a exec_command <<<"$exec_line"

step "the window as the menu starts it: $exec_line"
home="$work/home"
mkdir "$home"
cat >"$work/window.sh" <<'SCRIPT'
#!/usr/bin/env bash
# Under the virtual display, in the home folder, as the desktop starts an entry.
set -euo pipefail
cd "$HOME"
# timeout hands the TERM on to the program and ends a program that hangs.
timeout -k 10 180 "$@" >"$WORK/window.out" 2>&1 &
pid=$!
windows=""
if ! windows=$(timeout 120 xdotool search --sync --onlyvisible --classname '^zelmor$') || [ -z "$windows" ]; then
  kill -KILL "$pid" 2>/dev/null || true
  echo "no window appeared" >&2
  cat "$WORK/window.out" >&2
  exit 1
fi
window=${windows%%$'\n'*}
xdotool getwindowname "$window" >"$WORK/title"
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
[ "$status" = 0 ] || { echo "zelmor ended with status $status" >&2; cat "$WORK/window.out" >&2; exit 1; }
SCRIPT
chmod +x "$work/window.sh"
timeout 300 env -i PATH=/usr/bin:/bin HOME="$home" WORK="$work" LANG=C.UTF-8 \
  xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$work/window.sh" "${exec_command[@]}" ||
  fail "the window did not start and close cleanly"
grep -q "Ver\.$version" "$work/title" || fail "the window's title lacks the version: $(cat "$work/title")"
[ -f "$home/.config/zelmor/Zelmor.ini" ] || fail "no ~/.config/zelmor/Zelmor.ini"
grep -q '^\[Parameter\]' "$home/.config/zelmor/Zelmor.ini" || fail "~/.config/zelmor/Zelmor.ini holds no settings"
for entry_name in $(ls -A "$home"); do
  case "$entry_name" in
    .config | .cache | .local) ;;
    *) fail "the window wrote $entry_name into the home folder itself" ;;
  esac
done

step "remove"
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get purge -y -q zelmor
installed=0
[ ! -e /usr/bin/zelmor ] && [ ! -e /usr/bin/zelmor-run ] && [ ! -e "$entry" ] || fail "files left after removal"
if dpkg-query -W -f='${Status}' zelmor 2>/dev/null | grep -q 'ok installed'; then fail "still installed"; fi
step "all good: zelmor $version"
