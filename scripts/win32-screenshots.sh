#!/usr/bin/env bash
# Takes the pictures of zelmor.exe's windows under Wine for the README: the main window
# with the options panel open, and the progress window of a run. Needs the Windows build
# (cmake --workflow --preset windows), Xvfb, xdotool and ImageMagick. Writes the pictures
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
# Enough files for the progress window to be seen.
for i in $(seq -w 1 4000); do echo "$i" >"$work/photos/2024/DSC_$i.JPG"; done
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
# 詳細設定, then 抽出開始, by their places in the client area (96 DPI), which lies inside
# the frame and below the title bar.
border=$(( (WIDTH - 444) / 2 ))
top=$(( HEIGHT - 274 - border ))
xdotool mousemove --window "$main" $(( border + 264 )) $(( top + 256 )) click 1
sleep 1
shoot "$main" "$out/win32-main-window.png"
xdotool mousemove --window "$main" $(( border + 336 )) $(( top + 256 )) click 1
progress=$(find_window '抽出経過')
sleep 0.5
shoot "$progress" "$out/win32-progress-window.png"
wineserver -k || true
SHOOT
chmod +x "$work/shoot.sh"
export WINEPREFIX=$PWD/build/windows/wine-windows LANG=ja_JP.UTF-8 WINEDEBUG=-all \
  WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
mkdir -p "$out"
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$work/shoot.sh" "$work" "$(realpath "$out")"
echo "written: $out/win32-main-window.png $out/win32-progress-window.png"
