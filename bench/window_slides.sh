#!/usr/bin/env bash
# Runs bench_window_slides as the program runs on a desktop, but on its own: a plain Xvfb display, a D-Bus
# session with an unlocked keyring and a throw-away HOME and XDG folders, removed afterwards.
# Usage: bench/window_slides.sh BUILD_DIR [ROUNDS] [DISPLAY_NUMBER] [export]   (defaults 10 and 97; "export"
# times the PDF export instead of the slide views; EXPORTS_TO=DIR keeps the exported files there, and with
# EXPORTS_EVERY_ROUND=1 as well every round's files, numbered)
set -euo pipefail
build=$(realpath "$1"); rounds=${2:-10}; display=:${3:-97}; mode=${4:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/tovik-bench-window-slides.XXXXXX")
Xvfb "$display" -screen 0 1440x900x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X${display#:} ]] && break; sleep 0.1; done
mkdir -p "$work/home/run" && chmod 700 "$work/home/run"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
  XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/home/run" DISPLAY="$display" NO_COLOR=1
export build rounds mode EXPORTS_TO
dbus-run-session -- bash -c '
  printf pass | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  "$build/bench/bench_window_slides" "$rounds" ${mode:-}
  if [[ -n ${EXPORTS_TO:-} && -d $HOME/exports ]]; then cp -r "$HOME/exports/." "$EXPORTS_TO/"; fi
'
