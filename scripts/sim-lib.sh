# Sourced by the run scripts: starts lumet-sim on a free loopback port and stops it on exit.
#   start_sim OUT_DIR LOG   sets $sim (its process id) and $port
start_sim() {
  "$bin/lumet-sim" --listen 127.0.0.1:0 --out "$1" >"$2" 2>&1 &
  sim=$!
  trap 'kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null || true' EXIT
  # The first line names the port the simulator took.
  port=
  for _ in $(seq 100); do
    port=$(sed -n '1s/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$2")
    [ -n "$port" ] && break
    kill -0 "$sim" 2>/dev/null || { cat "$2" >&2; echo "lumet-sim did not start" >&2; exit 1; }
    sleep 0.1
  done
  [ -n "$port" ] || { echo "lumet-sim named no port" >&2; exit 1; }
  echo "lumet-sim listening on 127.0.0.1:$port"
}
