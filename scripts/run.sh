#!/usr/bin/env bash
# The main job. No program exists yet, so this runs the packet benchmark to show the
# protocol's throughput against the serial link.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "No program is built yet: running the packet benchmark instead."
exec build/release/bin/bench_packet
