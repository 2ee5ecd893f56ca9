#!/usr/bin/env bash
# scripts/start_xvfb.sh, which scripts/test.sh starts its display with: two starts at once get two
# displays of their own that both answer; an Xvfb that cannot start ends it with status 1 and the
# server's words, never a display number.
# Usage: xvfb_start_test.sh SOURCE_DIR
set -uo pipefail
source_dir=${1:?source folder}
start="$source_dir/scripts/start_xvfb.sh"
command -v Xvfb >/dev/null || { echo "no Xvfb: skipped"; exit 77; }
scratch="$(mktemp -d)"
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$scratch"' EXIT
failures=0
check() {
  if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}

bash "$start" "$scratch/a.log" >"$scratch/a.out" &
bash "$start" "$scratch/b.log" >"$scratch/b.out" &
wait
read -r display_a pid_a <"$scratch/a.out"
read -r display_b pid_b <"$scratch/b.out"
pids=("$pid_a" "$pid_b")
check "both starts print a display and a PID" '[[ "$display_a" =~ ^[0-9]+$ && "$display_b" =~ ^[0-9]+$ ]]'
check "the two displays differ (:$display_a, :$display_b)" '[[ "$display_a" != "$display_b" ]]'
for display in "$display_a" "$display_b"; do
  check "display :$display answers" 'DISPLAY=":$display" xdpyinfo >/dev/null 2>&1 || DISPLAY=":$display" xdotool getdisplaygeometry >/dev/null 2>&1'
done

# An Xvfb that fails at once, as one with a broken installation or a refused option would.
mkdir -p "$scratch/bin"
printf '#!/bin/sh\necho "Fatal server error: (EE) cannot open the screen" >&2\nexit 1\n' >"$scratch/bin/Xvfb"
chmod +x "$scratch/bin/Xvfb"
PATH="$scratch/bin:$PATH" bash "$start" "$scratch/c.log" >"$scratch/c.out" 2>"$scratch/c.err"
status=$?
check "a server that does not start gives status 1" '[[ $status -eq 1 ]]'
check "and prints no display" '[[ ! -s "$scratch/c.out" ]]'
check "and says why, in the server's words" 'grep -q "Xvfb did not start" "$scratch/c.err" && grep -q "cannot open the screen" "$scratch/c.err"'

echo "$failures failed"
[[ $failures -eq 0 ]]
