#!/bin/sh
# Runs one test program under Wine (the emulator of every test program of the Windows
# build). Now and then Wine fails to start a program at all: it ends within milliseconds,
# before the program has printed a line. Such a start is tried once more, saying so; a
# program that started and failed is never run again, so a failing test stays failed.
# Usage: run-under-wine.sh PROGRAM [ARGUMENT...]
out=$(mktemp)
attempt=1
while :; do
  status=0
  wine "$@" >"$out" 2>&1 </dev/null || status=$?
  cat "$out"
  if [ "$status" -eq 0 ] || [ "$attempt" -ge 2 ] || grep -q '^\[==========\]' "$out"; then
    break
  fi
  echo "run-under-wine: Wine did not start $1 (exit $status, no test ran); starting it once more" >&2
  attempt=$((attempt + 1))
done
rm -f "$out"
exit "$status"
