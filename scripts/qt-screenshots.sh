#!/usr/bin/env bash
# Takes the pictures of a run in the Linux windows for the README: 抽出経過 during a copy of
# large files, and the short 抽出結果 of that run, which handles every file; then 抽出の確認
# and 抽出結果 of a copy of sample photos by their capture dates, with the previews in
# their lists (one photo has no date: the report says so). Needs the
# Linux build (the zelmor program: build/debug/app/zelmor unless $ZELMOR names another),
# Xvfb, xdotool and ImageMagick. Writes the pictures into docs/ (or the folder given).
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath "${1:-docs}")
exe=${ZELMOR:-$PWD/build/debug/app/zelmor}
[ -x "$exe" ] || { echo "no $exe: build it (cmake --build build/debug --target zelmor)" >&2; exit 1; }
# On the disk, not in memory: the copies are flushed as they are made, which is what
# makes the run long enough to be seen.
work=$(mktemp -d "${SHOTS_DIR:-/var/tmp}/zs.XXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/settings" "$work/photos/2024" "$work/gathered"
for i in $(seq -w 1 120); do
  dd if=/dev/zero of="$work/photos/2024/DSC_0$i.JPG" bs=1M count=40 status=none
done
printf '[Parameter]\r\nPartition=0\r\nswDate1=0\r\nnInit=1\r\nExtMode=1\r\n[Strings]\r\nIMG\r\njpg\r\n%s\r\n[Folders]\r\n1%s\r\n' \
  "$work/gathered" "$work/photos" >"$work/settings/Zelmor.ini"
# The sample photos, taken from 2000 to 2004 by their capture dates, shown first.
mkdir -p "$work/plan" "$work/samples" "$work/library"
cp tests/data/photos/exif-org/*.jpg tests/data/photos/other/Canon_40D.jpg tests/data/photos/other/no_exif.jpg \
  "$work/samples/"
printf '[Parameter]\r\nPartition=0\r\nswDate0=1\r\nnInit=1\r\nExtMode=1\r\nConfirmRun=1\r\nDateSource=1\r\n[Strings]\r\nIMG\r\njpg\r\n%s\r\n[Folders]\r\n1%s\r\n' \
  "$work/library" "$work/samples" >"$work/plan/Zelmor.ini"

cat >"$work/shoot.sh" <<'SHOOT'
#!/usr/bin/env bash
set -euo pipefail
exe=$1 work=$2 out=$3
LSAN_OPTIONS=detect_leaks=0 "$exe" --settings-folder="$work/settings" >/dev/null 2>&1 &
app=$!
find_window() {
  local w
  for _ in $(seq 1 600); do
    for w in $(xdotool search --onlyvisible --name . 2>/dev/null || true); do
      case "$(xdotool getwindowname "$w")" in "$1"*) echo "$w"; return ;; esac
    done
    sleep 0.1
  done
  echo "no window $1" >&2
  import -window root "$out/qt-missing.png"
  exit 1
}
shoot() {
  eval "$(xdotool getwindowgeometry --shell "$1")"
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$2"
}
main=$(find_window 'ファイルの抽出・連番化')
sleep 1
# 抽出開始, at its place in the window (no window manager: no frame around it).
xdotool mousemove --window "$main" 336 256 click 1
progress=$(find_window '抽出経過')
# Long enough for a part of the files to be done and the time left to be told.
sleep 6
shoot "$progress" "$out/progress-window.png"
report=$(find_window '抽出結果')
sleep 1
shoot "$report" "$out/short-report.png"
kill "$app"
wait "$app" || true

LSAN_OPTIONS=detect_leaks=0 "$exe" --settings-folder="$work/plan" >/dev/null 2>&1 &
app=$!
main=$(find_window 'ファイルの抽出・連番化')
sleep 1
xdotool mousemove --window "$main" 336 256 click 1
preview=$(find_window '抽出の確認')
# Until the pictures of the rows in view have come.
sleep 3
shoot "$preview" "$out/preview.png"
# 実行 has the focus.
xdotool windowfocus --sync "$preview" 2>/dev/null || true
xdotool key Return
report=$(find_window '抽出結果')
sleep 3
shoot "$report" "$out/run-report.png"
kill "$app"
wait "$app" || true
SHOOT
chmod +x "$work/shoot.sh"
mkdir -p "$out"
LANG=ja_JP.UTF-8 xvfb-run -a -s "-screen 0 1440x1080x24 -nolisten tcp" "$work/shoot.sh" "$exe" "$work" "$out"
ls -l "$out/progress-window.png" "$out/short-report.png"
