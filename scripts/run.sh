#!/usr/bin/env bash
# The main job: the sample tag printed end to end. A simulated printer is started on a free
# loopback port, lumetctl sends it the picture and follows the job until it is printed, and the
# simulator is stopped again.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${LUMET_BIN:-build/release/bin}
sample=data/samples/sample_tag.png
work=build/run
mkdir -p "$work"
out=$(mktemp -d "$work/sim-out.XXXXXX")
log="$out/lumet-sim.log"

"$bin/lumet-sim" --listen 127.0.0.1:0 --out "$out" >"$log" 2>&1 &
sim=$!
trap 'kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null || true' EXIT

# The first line names the port the simulator took.
port=
for _ in $(seq 100); do
  port=$(sed -n '1s/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$log")
  [ -n "$port" ] && break
  kill -0 "$sim" 2>/dev/null || { cat "$log" >&2; echo "lumet-sim did not start" >&2; exit 1; }
  sleep 0.1
done
[ -n "$port" ] || { echo "lumet-sim named no port" >&2; exit 1; }
echo "lumet-sim listening on 127.0.0.1:$port"

result=$("$bin/lumetctl" --printer "tcp:127.0.0.1:$port" print "$sample" | tee /dev/stderr)
job=$(sed -n 's/^job \([0-9]*\): printed$/\1/p' <<<"$result")
transfer=$(sed -n 's/^job [0-9]*: sent \(.*\)$/\1/p' <<<"$result")
[ -n "$job" ] && [ -f "$out/$job.png" ] || { echo "no printed picture in $out" >&2; exit 1; }
echo
echo "printed:  $out/$job.png"
echo "transfer: $transfer"
