#!/usr/bin/env bash
# Start-up to first paint of the real window: launches the program N times (default 10) per rendering
# setting on $DISPLAY and prints the median time from launch to the page's "first paint" console line.
# Settings take turns run by run, so a change in the machine's load weighs on all of them alike. Runs in
# a D-Bus session as on a desktop (without one, GTK and WebKit spend their start-up trying to launch one).
# Usage: bench/window_startup.sh PATH_TO_VELDAQUIST [N]
set -uo pipefail
program=$1
runs=${2:-10}
[[ -n "${DISPLAY:-}" ]] || { echo "needs an X display"; exit 1; }
scratch=${TOVIK_BENCH_SCRATCH:-$(mktemp -d)}
if [[ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]] && command -v dbus-run-session >/dev/null; then
  # Services the bus starts (keyring, accessibility) get the throw-away home, not the user's.
  HOME="$scratch/bus-home" TOVIK_BENCH_SCRATCH="$scratch" dbus-run-session -- bash "$0" "$@"
  status=$?
  rm -rf "$scratch"
  exit $status
fi
[[ -n "${TOVIK_BENCH_SCRATCH:-}" ]] || trap 'rm -rf "$scratch"' EXIT

labels=("compositing off (default)" "compositing on" "compositing off, no DMA-BUF renderer"
        "compositing on, Skia CPU rendering")
settings=("WEBKIT_DISABLE_COMPOSITING_MODE=1" "WEBKIT_DISABLE_COMPOSITING_MODE=0"
          "WEBKIT_DISABLE_COMPOSITING_MODE=1 WEBKIT_DISABLE_DMABUF_RENDERER=1"
          "WEBKIT_DISABLE_COMPOSITING_MODE=0 WEBKIT_SKIA_ENABLE_CPU_RENDERING=1")

# One start with the settings in $1: prints the milliseconds from launch to the first paint (or 99999).
measure_once() {
  local start end line
  rm -rf "$scratch/home" 2>/dev/null; mkdir -p "$scratch/home"
  start=$(date +%s%N)
  coproc APP { exec env $1 HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/c" XDG_DATA_HOME="$scratch/home/d" \
    XDG_CACHE_HOME="$scratch/home/k" TOVIK_WEBVIEW_CONSOLE=1 "$program" 2>&1; }
  local pid=$APP_PID end=""
  while IFS= read -r -t 30 line <&"${APP[0]}"; do
    if [[ "$line" == *"veldaquist: first paint"* ]]; then end=$(date +%s%N); break; fi
  done
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  if [[ -n "$end" ]]; then echo $(((end - start) / 1000000)); else echo 99999; fi
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
declare -A times
for ((i = 0; i < runs; i++)); do
  for s in "${!settings[@]}"; do times[$s]+="$(measure_once "${settings[$s]}") "; done
done
for s in "${!settings[@]}"; do
  printf '%s\n' ${times[$s]} | sort -n | awk -v label="${labels[$s]}" '{a[NR]=$1} END {m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2; printf "%-40s median %d ms (min %d, max %d, n=%d)\n", label, m, a[1], a[NR], NR}'
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
