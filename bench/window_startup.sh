#!/usr/bin/env bash
# Start-up to first paint of the real window: launches the program N times (default 10) on $DISPLAY and
# prints the median time from launch to the page's "first paint" console line, per rendering setting.
# Usage: bench/window_startup.sh PATH_TO_VELDAQUIST [N]
set -uo pipefail
program=$1
runs=${2:-10}
[[ -n "${DISPLAY:-}" ]] || { echo "needs an X display"; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

measure() {
  local times=() i start end line
  for ((i = 0; i < runs; i++)); do
    rm -rf "$scratch/home" && mkdir -p "$scratch/home"
    start=$(date +%s%N)
    coproc APP { HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/c" XDG_DATA_HOME="$scratch/home/d" \
      XDG_CACHE_HOME="$scratch/home/k" TOVIK_WEBVIEW_CONSOLE=1 exec "$program" 2>&1; }
    while IFS= read -r -t 30 line <&"${APP[0]}"; do
      [[ "$line" == *"veldaquist: first paint"* ]] && break
    done
    end=$(date +%s%N)
    kill "$APP_PID" 2>/dev/null
    wait "$APP_PID" 2>/dev/null
    times+=($(((end - start) / 1000000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk -v label="$1" '{a[NR]=$1} END {m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2; printf "%-32s median %d ms (min %d, max %d, n=%d)\n", label, m, a[1], a[NR], NR}'
}

WEBKIT_DISABLE_COMPOSITING_MODE=1 measure "compositing off (default)"
WEBKIT_DISABLE_COMPOSITING_MODE=0 measure "compositing on"
