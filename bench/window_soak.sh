#!/usr/bin/env bash
# Runs bench_window_soak on a private Xvfb display with core dumps kept: the scratch folder (the log,
# any core file) stays when the window died, and its path is printed.
# Usage: bench/window_soak.sh BUILD_DIR [ROUNDS] [SEED]   (defaults 50 and 1; about 2 minutes a round)
set -uo pipefail
build=$(realpath "$1"); rounds=${2:-50}; seed=${3:-1}
work=$(mktemp -d "${TMPDIR:-/tmp}/tovik-window-soak.XXXXXX")
# A display of its own, chosen by the server, so a run never draws on another one's windows.
if ! read -r display xvfb_pid < <(bash "$(dirname "$0")/../scripts/start_xvfb.sh" "$work/xvfb.log"); then
  echo "no display: Xvfb did not start (see $work/xvfb.log)" >&2
  exit 1
fi
trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
mkdir -p "$work/home/run" && chmod 700 "$work/home/run"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
  XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/home/run" DISPLAY=":${display}" \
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
