#!/usr/bin/env bash
# The dynamic loader's share of start-up: the time from launch until gtk_init gives up for want of a
# display (the program prints "cannot open the display"; the bare window returns at once), which is the
# mapping and relocating of every library the executable needs plus GTK's own set-up. The anchor is the
# bare WebKitGTK window built in bench/ (it needs only GTK and WebKit). Each program runs N times (default
# 9), taking turns run by run so that a change in the machine's load weighs on both alike; prints min and
# median, the ratio to the bare window, and the load average before and after.
# With BASELINE=PATH another build of the program (an earlier one, say) takes its turns too.
# Usage: bench/time_to_gtk_init.sh PATH_TO_VELDAQUIST PATH_TO_BENCH_BARE_WINDOW [N]
set -uo pipefail
program=$1
bare=$2
runs=${3:-9}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

labels=("bare WebKitGTK window (anchor)" "Veldaquist")
programs=("$bare" "$program")
if [[ -n "${BASELINE:-}" ]]; then
  labels+=("baseline build")
  programs+=("$BASELINE")
fi

# One start of $1 without a display: prints the milliseconds until it exits.
measure_once() {
  local start end
  start=$(date +%s%N)
  env -u DISPLAY -u WAYLAND_DISPLAY HOME="$scratch" XDG_CONFIG_HOME="$scratch/c" XDG_DATA_HOME="$scratch/d" \
    XDG_CACHE_HOME="$scratch/k" "$1" >/dev/null 2>&1
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
declare -A times
for ((i = 0; i < runs; i++)); do
  order=("${!programs[@]}")
  if ((i % 2 == 1)); then mapfile -t order < <(printf '%s\n' "${!programs[@]}" | tac); fi
  for s in "${order[@]}"; do times[$s]+="$(measure_once "${programs[$s]}") "; done
done
stats() { printf '%s\n' $1 | sort -n | awk '{a[NR]=$1} END {m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2; printf "%d %d %d %d\n", a[1], m, a[NR], NR}'; }
read -r bare_min bare_med _ _ < <(stats "${times[0]}")
for s in "${!programs[@]}"; do
  read -r min med max n < <(stats "${times[$s]}")
  printf '%-32s min %4d ms  median %4d ms  (max %d, n=%d)' "${labels[$s]}" "$min" "$med" "$max" "$n"
  if ((s > 0)); then
    printf '  ratio to bare: min %.2f, median %.2f' "$(echo "$min / $bare_min" | bc -l)" "$(echo "$med / $bare_med" | bc -l)"
  fi
  printf '\n'
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
