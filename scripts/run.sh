#!/usr/bin/env bash
# The main job (make run): korvel managing a simulated printer. lumet-sim is started on a free
# loopback port, korvel is given it by address (nothing leaves loopback: no discovery), and the
# simulator is stopped when korvel ends. With a display korvel's window opens and the run ends
# when it is closed; without one korvel runs under xvfb-run, writes a screenshot once the
# printer's identity shows on its tab, and ends. The registry and data folders of the run are
# its own, under build/run.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${LUMET_BIN:-build/release/bin}
work=build/run
mkdir -p "$work"
out=$(realpath "$(mktemp -d "$work/korvel.XXXXXX")")
simlog="$out/lumet-sim.log"
log="$out/korvel.log"
mkdir -p "$out/prints" "$out/runtime"
chmod 700 "$out/runtime"

. scripts/sim-lib.sh
start_sim "$out/prints" "$simlog"

export LUMET_REGISTRY_DIR="$out/registry" XDG_DATA_HOME="$out/data" XDG_CONFIG_HOME="$out/config"
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$out/runtime}"
args=(--no-discovery --add-printer "127.0.0.1:$port")

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "korvel is running against lumet-sim; close its window to end."
  echo "log: $log"
  "$bin/korvel" "${args[@]}" 2> >(tee "$log" >&2)
  exit 0
fi

echo "No display: korvel runs under xvfb-run and writes a screenshot of its window."
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing: run scripts/setup-deps.sh" >&2; exit 1; }
shot="$out/korvel.png"
status=0
xvfb-run -a "$bin/korvel" "${args[@]}" --screenshot "$shot" 2>"$log" || status=$?
grep -m1 'Printer_Get_ID End' "$log" || true
echo
echo "screenshot: $shot"
echo "log:        $log"
if [ "$status" -ne 0 ]; then
  case $status in
    3) echo "korvel ended with status 3: the printer's identity did not show within 30 s (see the log and $simlog)" >&2 ;;
    *) echo "korvel ended with status $status (see the log)" >&2 ;;
  esac
  exit "$status"
fi
