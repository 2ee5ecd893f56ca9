#!/usr/bin/env bash
# Runs bench_window_soak on a private Xvfb display with core dumps kept: the scratch folder (the log,
# any core file) stays when the window died, and its path is printed.
# Usage: bench/window_soak.sh BUILD_DIR [ROUNDS] [SEED]   (defaults 50 and 1; about 2 minutes a round)
set -uo pipefail
build=$(realpath "$1"); rounds=${2:-50}; seed=${3:-1}
work=$(mktemp -d "${TMPDIR:-/tmp}/tovik-window-soak.XXXXXX")
exec 3>"$work/display"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
mkdir -p "$work/home/run" && chmod 700 "$work/home/run"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
  XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/home/run" DISPLAY=":$(cat "$work/display")" \
  TMPDIR="$work" NO_COLOR=1
ulimit -c unlimited
cd "$work"
start=$(date +%s)
"$build/bench/bench_window_soak" "$rounds" "$seed" 2>&1 | tee "$work/soak.log"
status=${PIPESTATUS[0]}
echo "window_soak.sh: exit $status after $(( $(date +%s) - start )) s"
if [[ $status -eq 0 ]]; then
  rm -rf "$work"
else
  echo "window_soak.sh: kept $work (log, core file if the window died)"
  ls -la "$work"
fi
exit "$status"
