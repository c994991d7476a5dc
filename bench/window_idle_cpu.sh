#!/usr/bin/env bash
# Idle cost of the window: starts the tool under Xvfb on a copy of examples/dados.txt,
# lets it wait at the site selection screen and then at the first site's analysis
# screen, and prints the share of one core the process used over 5 s at each.
# Usage: bench/window_idle_cpu.sh [path/to/vortanex]   (default: build/vortanex)
set -euo pipefail
cd "$(dirname "$0")/.."
binary=$(realpath "${1:-build/vortanex}")
seconds=5
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "needs $tool (apt-get install xvfb xdotool)" >&2; exit 1; }
done
[ -x "$binary" ] || { echo "no program at $binary" >&2; exit 1; }

work=$(mktemp -d /tmp/vortanex-bench-XXXXXX)
xvfb_pid=""
tool_pid=""
cleanup() {
  [ -n "$tool_pid" ] && kill "$tool_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display and writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
unset WAYLAND_DISPLAY

cp examples/dados.txt "$work/dados.txt"
(cd "$work" && exec "$binary" dados.txt >"$work/out" 2>"$work/err") &
tool_pid=$!
window=$(timeout 30 xdotool search --sync --name '^VORTANEX' | head -n1)
[ -n "$window" ] || { echo "no window" >&2; exit 1; }

ticks_per_second=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$tool_pid/stat"; }
measure() {
  sleep 1  # let the screen settle
  local start_ticks start_ns end_ticks end_ns
  start_ticks=$(cpu_ticks); start_ns=$(date +%s%N)
  sleep "$seconds"
  end_ticks=$(cpu_ticks); end_ns=$(date +%s%N)
  awk -v t=$((end_ticks - start_ticks)) -v hz="$ticks_per_second" -v ns=$((end_ns - start_ns)) -v what="$1" \
    'BEGIN { printf "%-24s %5.1f %% of one core\n", what, 100 * (t / hz) / (ns / 1e9) }'
}

measure "selection screen idle:"
xdotool windowfocus --sync "$window"
xdotool key --delay 100 Return c
measure "analysis screen idle:"
xdotool key f
wait "$tool_pid" 2>/dev/null || true
tool_pid=""
