#!/bin/sh
# zelmor-run(1) names every option that zelmor-run --help lists, each once as an entry of
# its section OPTIONS, and the synopsis of a run names those of a run.
# Usage: ManualPageTest.sh ZELMOR-RUN PAGE
set -eu
program=$1
page=$2
options=$("$program" --help | sed -n 's/^  *\(-h,\)\{0,1\}\(--[a-z-]*\).*/\2/p' | grep -vx -- --help)
[ -n "$options" ] || { echo "no options in $program --help"; exit 1; }
section=$(sed -n '/^\.SH OPTIONS$/,/^\.SH /p' "$page")
synopsis=$(sed -n '/^\.SH SYNOPSIS$/,/^\.SH /p' "$page")
status=0
for option in $options; do
  escaped=$(printf '%s' "$option" | sed 's/-/\\\\-/g')
  entries=$(printf '%s\n' "$section" | grep -c "^\.B[IR]\{0,1\} $escaped\( \|$\)" || true)
  if [ "$entries" != 1 ]; then
    echo "zelmor-run(1) has $entries entries for $option in OPTIONS"
    status=1
  fi
  if ! printf '%s\n' "$synopsis" | grep -q "$escaped\( \|$\)"; then
    echo "zelmor-run(1) lacks $option in SYNOPSIS"
    status=1
  fi
done
[ "$status" = 0 ] && echo "zelmor-run(1) names all $(printf '%s\n' "$options" | wc -l) options"
exit "$status"
