#!/usr/bin/env bash
# Start-up to first paint of the real window against its anchor, the bare WebKitGTK window built in
# bench/ (GTK set-up, one view, a tiny page): launches each N times (default 10) on $DISPLAY and prints
# min and median of the time from launch to the page's "veldaquist: first paint" console line (the first
# frame: the entry page's "Loading…" placeholder, or the bare page), and the program's ratio to the bare
# window; for the program also the time to "veldaquist: shell painted" (the application's own first
# frame, drawn once its module has run), against the same anchor. Both take turns run by run (the order flips every run), so a change
# in the machine's load weighs on both alike; the load average is printed before and after.
# With BASELINE=PATH another build of the program (an earlier one, say) takes its turns too; with
# ALL_SETTINGS=1 the program is also timed under the other rendering settings.
# Runs in a D-Bus session as on a desktop (without one, GTK and WebKit spend their start-up trying to
# launch one).
# Beside the wall time it prints the CPU time that the program and its WebKit processes (web, network)
# had used when the line came, which the machine's load disturbs much less than the wall time.
# Usage: bench/window_startup.sh PATH_TO_VELDAQUIST PATH_TO_BENCH_BARE_WINDOW [N]
set -uo pipefail
program=$1
bare=$2
runs=${3:-10}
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

# label | executable | environment
labels=("bare WebKitGTK window (anchor)" "Veldaquist, compositing off (default)")
programs=("$bare" "$program")
settings=("WEBKIT_DISABLE_COMPOSITING_MODE=1" "WEBKIT_DISABLE_COMPOSITING_MODE=1")
if [[ -n "${BASELINE:-}" ]]; then
  labels+=("baseline build, compositing off")
  programs+=("$BASELINE")
  settings+=("WEBKIT_DISABLE_COMPOSITING_MODE=1")
fi
if [[ "${ALL_SETTINGS:-0}" == 1 ]]; then
  labels+=("Veldaquist, compositing on" "Veldaquist, compositing off, no DMA-BUF renderer"
           "Veldaquist, compositing on, Skia CPU rendering")
  programs+=("$program" "$program" "$program")
  settings+=("WEBKIT_DISABLE_COMPOSITING_MODE=0"
             "WEBKIT_DISABLE_COMPOSITING_MODE=1 WEBKIT_DISABLE_DMABUF_RENDERER=1"
             "WEBKIT_DISABLE_COMPOSITING_MODE=0 WEBKIT_SKIA_ENABLE_CPU_RENDERING=1")
fi

# CPU time in ms of every thread of process $1 and of its child processes, from /proc.
cpu_of_tree() {
  local ns=0 task value child
  for task in /proc/"$1"/task/*/schedstat; do read -r value _ <"$task" 2>/dev/null && ns=$((ns + value)); done
  for child in $(ps -o pid= --ppid "$1"); do
    for task in /proc/"$child"/task/*/schedstat; do read -r value _ <"$task" 2>/dev/null && ns=$((ns + value)); done
  done
  echo $((ns / 1000000))
}

# One start of $1 with the settings in $2: prints the milliseconds from launch to the first paint, the CPU
# milliseconds used by then and the milliseconds to the shell's first frame (99999 for what never came;
# the bare window has no shell: 0). Every start gets a fresh home, as on a first launch.
measure_once() {
  local start line
  rm -rf "$scratch/home" 2>/dev/null; mkdir -p "$scratch/home"
  start=$(date +%s%N)
  coproc APP { exec env $2 HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/c" XDG_DATA_HOME="$scratch/home/d" \
    XDG_CACHE_HOME="$scratch/home/k" TOVIK_WEBVIEW_CONSOLE=1 "$1" 2>&1; }
  local pid=$APP_PID end="" cpu=99999 shell="" shell_ms=99999
  [[ "$1" == "$bare" ]] && shell_ms=0
  while IFS= read -r -t 30 line <&"${APP[0]}"; do
    if [[ -z "$end" && "$line" == *"veldaquist: first paint"* ]]; then
      end=$(date +%s%N)
      cpu=$(cpu_of_tree "$pid")
      [[ "$1" == "$bare" ]] && break
    fi
    if [[ "$line" == *"veldaquist: shell painted"* ]]; then shell=$(date +%s%N); break; fi
  done
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  [[ -n "$shell" ]] && shell_ms=$(((shell - start) / 1000000))
  if [[ -n "$end" ]]; then echo "$(((end - start) / 1000000)) $cpu $shell_ms"; else echo "99999 99999 $shell_ms"; fi
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
declare -A times cpus shells
for ((i = 0; i < runs; i++)); do
  order=("${!programs[@]}")
  if ((i % 2 == 1)); then mapfile -t order < <(printf '%s\n' "${!programs[@]}" | tac); fi
  for s in "${order[@]}"; do
    read -r wall cpu shell < <(measure_once "${programs[$s]}" "${settings[$s]}")
    times[$s]+="$wall "
    cpus[$s]+="$cpu "
    shells[$s]+="$shell "
  done
done
stats() { printf '%s\n' $1 | sort -n | awk '{a[NR]=$1} END {m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2; printf "%d %d %d %d\n", a[1], m, a[NR], NR}'; }
read -r bare_min bare_med _ _ < <(stats "${times[0]}")
read -r _ bare_cpu _ _ < <(stats "${cpus[0]}")
for s in "${!programs[@]}"; do
  read -r min med max n < <(stats "${times[$s]}")
  printf '%-52s min %5d ms  median %5d ms  (max %d, n=%d)' "${labels[$s]}" "$min" "$med" "$max" "$n"
  if ((s > 0)); then
    printf '  ratio to bare: min %.2f, median %.2f' "$(echo "$min / $bare_min" | bc -l)" "$(echo "$med / $bare_med" | bc -l)"
  fi
  printf '\n'
  read -r _ cpu_med _ _ < <(stats "${cpus[$s]}")
  printf '%-52s CPU until then (program and its WebKit processes): median %5d ms' "" "$cpu_med"
  if ((s > 0)); then printf '  ratio to bare: %.2f' "$(echo "$cpu_med / $bare_cpu" | bc -l)"; fi
  printf '\n'
  if ((s > 0)); then
    read -r min med max n < <(stats "${shells[$s]}")
    printf '%-52s shell painted: min %5d ms  median %5d ms  (max %d)  ratio to bare: min %.2f, median %.2f\n' "" \
      "$min" "$med" "$max" "$(echo "$min / $bare_min" | bc -l)" "$(echo "$med / $bare_med" | bc -l)"
  fi
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
