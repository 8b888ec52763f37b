#!/usr/bin/env bash
# ui_shots_check.sh UI_SHOTS OUTDIR: runs every gallery of ui_shots into OUTDIR and has pngcheck
# read each PNG it wrote. Exit 0 when the program succeeded, wrote at least one file per gallery
# and pngcheck accepts them all.
set -euo pipefail
shots="$1"
out="$2"
if ! command -v pngcheck >/dev/null; then
  echo "pngcheck is not installed: run scripts/setup-deps.sh"
  exit 1
fi
rm -rf "$out"
QT_QPA_PLATFORM=offscreen "$shots" "$out"
galleries=$("$shots" --list | wc -l)
shopt -s nullglob
files=("$out"/*.png)
if [ "${#files[@]}" -lt "$galleries" ]; then
  echo "ui_shots wrote ${#files[@]} PNG files for $galleries galleries"
  exit 1
fi
pngcheck "${files[@]}"
