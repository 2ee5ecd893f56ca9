#!/usr/bin/env bash
# Starts a private Xvfb on a display number it chooses itself (-displayfd): the server takes the first
# number no other server holds, so two test runs on one machine (two checkouts, or containers with their
# own /tmp) never draw on each other's windows. Prints "NUMBER PID" once the server answers; stops with
# status 1 and the server's own words when it does not start within 10 s. Stop it with `kill PID`.
# Usage: scripts/start_xvfb.sh LOG_FILE
set -euo pipefail
log=${1:?log file for the server}
number_file="$(mktemp)"
trap 'rm -f "$number_file"' EXIT

Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 3>"$number_file" >"$log" 2>&1 &
pid=$!
# The server writes its number once it listens; it is ready when the line is whole.
for _ in $(seq 1 100); do
  if [[ "$(wc -l <"$number_file")" -ge 1 ]]; then break; fi
  if ! kill -0 "$pid" 2>/dev/null; then break; fi
  sleep 0.1
done
number="$(tr -d '[:space:]' <"$number_file")"
if [[ ! "$number" =~ ^[0-9]+$ ]] || ! kill -0 "$pid" 2>/dev/null; then
  kill "$pid" 2>/dev/null || true
  echo "Xvfb did not start (no display number within 10 s); its output:" >&2
  sed 's/^/  /' "$log" >&2
  exit 1
fi
echo "$number $pid"
