#!/usr/bin/env bash
# Starts the real program for a hand-driven (xdotool) slides run: a plain Xvfb display, a D-Bus session
# with an unlocked keyring, a throw-away HOME and XDG folders, the fake model of fake_slides_model.py, a
# workspace of harbour notes indexed through veldaquist-host, and then the window. Stops everything it
# started when the window closes or on Ctrl+C.
# Usage: run_window.sh BUILD_DIR WORK_DIR DISPLAY_NUMBER [IMAGE...]
#   with images (one to ten) a stored 40-slide timing deck is added, one image slide per image.
#   GENERATE=1 also has the back end generate an 8-slide deck from the fake model before the window opens. The program's output goes to WORK_DIR/app.log.
#   CIRCLE=PNG also stores a three-slide "Circle deck" with that picture on image_right and image_full slides.
#   KEEP=1 starts again on an earlier WORK_DIR (its configuration, workspace and decks) without preparing.
#   GDB=1 runs the program under gdb, which prints a backtrace into app.log if it crashes.
#   LONG_ANSWERS=1 has the fake model answer chat questions with a few cited paragraphs (for chat timing).
#   EXTRA_DOCS=DIR adds the files of DIR to the workspace's documents (say, a dozen manuals for the graph).
#   EMBED_DELAY_MS=N holds each embeddings answer N ms (an indexing run slow enough to cancel part-way).
#   FRESH=1 prepares nothing: the program starts as on a first run (onboarding shown, no provider set).
#   KEEP=1 ADD_WORKSPACE=1 then adds and indexes the harbour workspace with the provider that onboarding set.
# Driving: the window sits at 80,50 of the display (no window manager), so use `xdotool mousemove --window`
# with window coordinates, and shot.sh for screenshots. A newline inside `xdotool type` text does not reach
# the page as Enter: send `xdotool key Return` between lines. key_probe.js and probe_stats.py measure
# keystroke-to-paint in the page (see key_probe.js for how to load it).
set -euo pipefail
build=$(realpath "$1"); work=$2; display=:$3
here=$(dirname "$(realpath "$0")")
keep=${KEEP:-0}
if [[ $keep != 1 ]]; then rm -rf "$work"; fi
mkdir -p "$work"/{home,docs,out}
work=$(realpath "$work")

Xvfb "$display" -screen 0 1440x900x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
rm -f "$work/model_url"
python3 "$here/fake_slides_model.py" --port "$(cat "$work/model_port" 2>/dev/null || echo 0)" --port-file "$work/model_url" --slides "${SLIDES:-8}" \
  --delay-ms "${DELAY_MS:-400}" --embed-delay-ms "${EMBED_DELAY_MS:-0}" ${LONG_ANSWERS:+--long-answers} >"$work/model.log" 2>&1 &
model_pid=$!
trap 'kill $model_pid $xvfb_pid 2>/dev/null || true' EXIT
for _ in $(seq 50); do [[ -s "$work/model_url" ]] && break; sleep 0.1; done
url=$(cat "$work/model_url") && echo "${url##*:}" | cut -d/ -f1 >"$work/model_port"

cat >"$work/docs/harbour.md" <<'DOC'
# The harbour

The harbour has a lighthouse built in 1887 from granite; its lamp was first lit in 1888.
A fleet of forty boats works from the quay, and cargo passes customs before the warehouses.

## Ferries

The island ferry leaves at 9 and at 17 on weekdays. Spring tides are the highest of the month
and decide the timetable.
DOC
printf 'Tides decide the ferry timetable; spring tides are the highest.\n' >"$work/docs/tides.txt"
printf 'Customs checks every container before it reaches the warehouse.\n' >"$work/docs/customs.txt"
# EXTRA_DOCS=DIR adds the files of DIR (not its subfolders) to the workspace, for a many-document run.
if [[ -n ${EXTRA_DOCS:-} && $keep != 1 ]]; then find "$EXTRA_DOCS" -maxdepth 1 -type f -exec cp -t "$work/docs" {} +; fi

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
  XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/home/run" DISPLAY="$display" \
  TOVIK_WEBVIEW_CONSOLE=1 NO_COLOR=1
mkdir -p "$XDG_RUNTIME_DIR" "$HOME/Downloads" && chmod 700 "$XDG_RUNTIME_DIR"
deck_args=()
[[ ${GENERATE:-0} == 1 ]] && deck_args+=(--generate)
[[ -n ${CIRCLE:-} ]] && deck_args+=(--circle-deck "$(realpath "$CIRCLE")")
(($# >= 4)) && deck_args+=(--timing-deck "${@:4}")
export build work here keep
dbus-run-session -- bash -c '
  printf pass | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  prepare=("$@")
  if [[ ${FRESH:-0} == 1 ]]; then prepare=(); elif [[ $keep == 1 ]]; then
    prepare=(); [[ ${ADD_WORKSPACE:-0} == 1 ]] && prepare=(--workspace-only)
  else prepare=(--configure "$@"); fi
  if ((${#prepare[@]} > 0)); then
    python3 "$here/prepare_workspace.py" "$build/veldaquist-host" "$(cat "$work/model_url")" "$work/docs" "${prepare[@]}" \
      >"$work/workspace_id" 2>"$work/prepare.log" || { cat "$work/prepare.log"; exit 1; }
  fi
  if [[ ${GDB:-0} == 1 ]]; then
    exec gdb -q -batch -ex "handle SIGUSR1 SIGUSR2 SIGPWR SIGXCPU SIG32 SIG33 SIG34 SIG35 nostop noprint pass" \
      -ex run -ex "thread apply all bt 30" --args "$build/veldaquist" >"$work/app.log" 2>&1
  fi
  exec "$build/veldaquist" >"$work/app.log" 2>&1
' _ ${deck_args[@]+"${deck_args[@]}"}
