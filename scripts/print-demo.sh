#!/usr/bin/env bash
# The sample tag printed end to end from the command line (make print-demo). A simulated printer
# is started on a free loopback port, lumetctl sends it the picture and follows the job until it
# is printed, and the simulator is stopped again.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${LUMET_BIN:-build/release/bin}
sample=data/samples/sample_tag.png
work=build/run
mkdir -p "$work"
out=$(mktemp -d "$work/sim-out.XXXXXX")
log="$out/lumet-sim.log"

. scripts/sim-lib.sh
start_sim "$out" "$log"

result=$("$bin/lumetctl" --printer "tcp:127.0.0.1:$port" print "$sample" | tee /dev/stderr)
job=$(sed -n 's/^job \([0-9]*\): printed$/\1/p' <<<"$result")
transfer=$(sed -n 's/^job [0-9]*: sent \(.*\)$/\1/p' <<<"$result")
[ -n "$job" ] && [ -f "$out/$job.png" ] || { echo "no printed picture in $out" >&2; exit 1; }
echo
echo "printed:  $out/$job.png"
echo "transfer: $transfer"
