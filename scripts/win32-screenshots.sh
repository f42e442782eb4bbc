#!/usr/bin/env bash
# Takes the pictures of zelmor.exe's windows under Wine for the README: the main window
# with the options panel open, the progress window of a copy, 抽出結果 of the stopped run,
# the short 抽出結果 of a whole run, 抽出の確認, the question before an undo and the box of a
# refused start. Needs the Windows build
# (cmake --workflow --preset windows), Xvfb, xdotool and ImageMagick. The lists of files
# show the previews of sample photos from tests/data/photos. Writes the pictures
# into docs/ (or the folder given).
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs}
exe=$PWD/build/windows/src/zelmor.exe
[ -f "$exe" ] || { echo "no $exe: build it with cmake --workflow --preset windows" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/photos/2024" "$work/gathered"
cp "$exe" "$work/bin/"
# The date reader beside the program, as the installer puts it: the previews of the photos
# in the lists come from it.
reader=$(find "$PWD/build/windows" -name zelmor-dates.exe -print -quit)
[ -n "$reader" ] || { echo "no zelmor-dates.exe in build/windows" >&2; exit 1; }
cp "$reader" "$work/bin/"
# Photos with previews, first in the lists (sorted by their sources).
mkdir -p "$work/photos/2001"
cp tests/data/photos/exif-org/*.jpg tests/data/photos/other/Canon_40D.jpg "$work/photos/2001/"
# Enough data for the progress window to be seen with its counts.
for i in $(seq -w 1 800); do head -c 1M /dev/zero >"$work/photos/2024/DSC_$i.JPG"; done
win() { echo "Z:${1//\//\\}"; }
printf '[Parameter]\r\nPartition=500\r\nswDate1=0\r\nnInit=1\r\nExtMode=1\r\n[Strings]\r\nIMG\r\njpg;jpeg;png\r\n%s\r\n[Folders]\r\n1%s\r\n0%s\r\n' \
  "$(win "$work/gathered")" "$(win "$work/photos")" "$(win "$work/bin")" >"$work/bin/Zelmor.ini"

cat >"$work/shoot.sh" <<'SHOOT'
#!/usr/bin/env bash
set -euo pipefail
work=$1 out=$2
wineboot --init >/dev/null 2>&1 </dev/null
for face in "MS UI Gothic" "MS Shell Dlg" "MS Shell Dlg 2" "Tahoma"; do
  wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /t REG_SZ /d "Noto Sans CJK JP" /f >/dev/null 2>&1 </dev/null
done
# Wine draws the frames and title bars itself: the virtual display has no window manager.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 </dev/null
(cd "$work" && wine bin/zelmor.exe -h >/dev/null 2>&1 </dev/null &)
# A window by its title, once it is shown.
find_window() {
  local w
  for _ in $(seq 1 200); do
    # Compared in the shell: xdotool's own patterns miss some of the Japanese titles.
    for w in $(xdotool search --onlyvisible --name . 2>/dev/null || true); do
      case "$(xdotool getwindowname "$w")" in "$1"*) echo "$w"; return ;; esac
    done
    sleep 0.1
  done
  echo "no window $1" >&2
  import -window root "$out/win32-missing.png"
  exit 1
}
# The window alone, cut out of the whole screen.
shoot() {
  local geometry
  eval "$(xdotool getwindowgeometry --shell "$1")"
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$2"
}
main=$(find_window 'ファイルの抽出・連番化')
sleep 1
eval "$(xdotool getwindowgeometry --shell "$main")"
# Controls are pressed at their places in the client area (96 DPI), which lies inside the
# frame and below the title bar.
border=$(( (WIDTH - 444) / 2 ))
top=$(( HEIGHT - 274 - border ))
press() { xdotool mousemove --window "$1" $(( border + $2 )) $(( top + $3 )) click 1; sleep 0.5; }
# 詳細設定
press "$main" 264 256
sleep 0.5
shoot "$main" "$out/win32-main-window.png"
# 抽出開始, then 中断 once the progress window is seen: the report of a stopped run.
press "$main" 336 256
progress=$(find_window '抽出経過')
# Long enough for the counts and the time left to be told.
sleep 4
shoot "$progress" "$out/win32-progress-window.png"
eval "$(xdotool getwindowgeometry --shell "$progress")"
pborder=$(( (WIDTH - 248) / 2 ))
ptop=$(( HEIGHT - 160 - pborder ))
xdotool mousemove --window "$progress" $(( pborder + 121 )) $(( ptop + 140 )) click 1
report=$(find_window '抽出結果')
sleep 3
shoot "$report" "$out/win32-run-report.png"
xdotool windowfocus --sync "$report" 2>/dev/null || true; xdotool key Escape
sleep 0.5
# 抽出開始 again, to the end: the short report of a run that handled every file.
eval "$(xdotool getwindowgeometry --shell "$main")"
press "$main" 336 256
find_window '抽出経過' >/dev/null
# Until the run has ended and its progress window is gone.
for _ in $(seq 1 900); do
  shown=""
  for w in $(xdotool search --onlyvisible --name . 2>/dev/null || true); do
    case "$(xdotool getwindowname "$w")" in '抽出経過'*) shown=1 ;; esac
  done
  [ -z "$shown" ] && break
  sleep 0.2
done
report=$(find_window '抽出結果')
sleep 3
shoot "$report" "$out/win32-short-report.png"
xdotool windowfocus --sync "$report" 2>/dev/null || true; xdotool key Escape
sleep 0.5
# 実行前に確認する, then 抽出開始: the preview.
eval "$(xdotool getwindowgeometry --shell "$main")"
press "$main" 230 292
press "$main" 336 256
preview=$(find_window '抽出の確認')
# Until the pictures of the rows in view have come.
sleep 3
shoot "$preview" "$out/win32-preview.png"
xdotool windowfocus --sync "$preview" 2>/dev/null || true; xdotool key Escape
sleep 1
# 直前の抽出を元に戻す: the question before an undo.
press "$main" 296 352
question=$(find_window '元に戻す')
sleep 0.5
shoot "$question" "$out/win32-undo-question.png"
# いいえ, the rightmost button at the bottom of the box.
eval "$(xdotool getwindowgeometry --shell "$question")"
xdotool mousemove --window "$question" $(( WIDTH - 50 )) $(( HEIGHT - 26 )) click 1
sleep 0.5
# A lower date bound that is no date: the refusal.
eval "$(xdotool getwindowgeometry --shell "$main")"
press "$main" 290 292
press "$main" 24 184
press "$main" 116 185
xdotool key End BackSpace BackSpace BackSpace
xdotool type 13
sleep 0.3
press "$main" 336 256
refusal=$(find_window '抽出を開始できません')
sleep 0.5
shoot "$refusal" "$out/win32-refusal.png"
eval "$(xdotool getwindowgeometry --shell "$refusal")"
xdotool mousemove --window "$refusal" $(( WIDTH - 50 )) $(( HEIGHT - 26 )) click 1
sleep 0.5
wineserver -k || true
SHOOT
chmod +x "$work/shoot.sh"
export WINEPREFIX=$PWD/build/windows/wine-windows LANG=ja_JP.UTF-8 WINEDEBUG=-all \
  WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
mkdir -p "$out"
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$work/shoot.sh" "$work" "$(realpath "$out")"
ls "$out"/win32-*.png
