#!/usr/bin/env bash
# Runs every benchmark program of the optimised build. Each prints its own figures beside the
# anchor it is measured against in the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/release/bin
status=0
for b in "$bin"/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" "$@" || status=1
done
exit $status
