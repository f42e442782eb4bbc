#!/bin/sh
# Runs a Windows program under Wine on a virtual display of its own: Wine draws windows
# only where there is a display. The program gets a Wine prefix of its own (the first
# argument), whose server and desktop start on that display and end with the program; a
# Japanese system, whose Japanese UI face MS UI Gothic is Noto Sans CJK JP, so that every
# Japanese text is drawn whole. Usage: run-with-display.sh PREFIX PROGRAM [ARGUMENT...]
set -eu
export WINEPREFIX="$1"
shift
export LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" sh -c '
  wineboot --init >/dev/null 2>&1 </dev/null
  for face in "MS UI Gothic" "MS Shell Dlg" "MS Shell Dlg 2" "Tahoma"; do
    wine reg add "HKCU\\Software\\Wine\\Fonts\\Replacements" /v "$face" /t REG_SZ /d "Noto Sans CJK JP" /f \
      >/dev/null 2>&1 </dev/null
  done
  status=0
  wine "$@" || status=$?
  wineserver -k 2>/dev/null || true
  wineserver -w
  exit $status
' sh "$@"
