#!/usr/bin/env bash
# Starts the real program on the current X display and checks, from the outside: the first log line, the
# first screen on screen (a screenshot that is not blank), that the page's get_settings call was answered,
# and that one press of Ctrl+Shift+Space reaches the page as exactly one "quick_ask:open".
# Usage: window_smoke.sh PATH_TO_VELDAQUIST OUTPUT_DIR. Exits 77 (skipped) without a display or tools.
set -uo pipefail
program=$1
out=$2

if [[ -z "${DISPLAY:-}" ]]; then echo "no DISPLAY: skipped"; exit 77; fi
for tool in xdotool import convert; do
  command -v "$tool" >/dev/null || { echo "$tool missing: skipped"; exit 77; }
done

rm -rf "$out" && mkdir -p "$out/home"
export HOME="$out/home" XDG_CONFIG_HOME="$out/home/.config" XDG_DATA_HOME="$out/home/.local/share" \
  XDG_CACHE_HOME="$out/home/.cache" TOVIK_WEBVIEW_CONSOLE=1 NO_COLOR=1
unset TOVIK_LOG
log="$out/output.log"
: >"$log"

# A setup failure (the configuration folder cannot be created) ends the program with the fatal message.
: >"$out/not-a-folder"
XDG_CONFIG_HOME="$out/not-a-folder" timeout 60 "$program" >"$out/setup-failure.log" 2>&1
status=$?
if ((status == 0)) || ! grep -q "Failed to setup app: " "$out/setup-failure.log"; then
  echo "FAIL: a setup failure did not end the program (status $status)"
  cat "$out/setup-failure.log"
  exit 1
fi

coproc APP { exec "$program" 2>&1; }
app_pid=$APP_PID
trap 'kill "$app_pid" 2>/dev/null; wait "$app_pid" 2>/dev/null' EXIT

fail() { echo "FAIL: $*"; echo "--- program output ---"; cat "$log"; exit 1; }

# Reads the program's output until a line matches, for at most $2 seconds.
wait_for() {
  local pattern=$1 deadline=$((SECONDS + $2)) line
  while ((SECONDS < deadline)); do
    if ! IFS= read -r -t $((deadline - SECONDS)) line <&"${APP[0]}"; then break; fi
    printf '%s\n' "$line" >>"$log"
    [[ "$line" == *"$pattern"* ]] && return 0
  done
  return 1
}

wait_for "tovik_lib" 30 || fail "no log line"
first=$(grep -m1 "tovik" "$log")
[[ "$first" == *"tovik_lib"*"Veldaquist starting"* ]] || fail "first log line is not the start line: $first"

wait_for "veldaquist: first paint" 60 || fail "the entry page never drew its first frame"
wait_for "veldaquist: shell painted" 60 || fail "the front end never painted"
wait_for "veldaquist: settings" 30 || fail "the page's get_settings call was not answered"
grep -q "veldaquist: settings loaded" "$log" || fail "get_settings failed in the page"

# The page has run by now, but the window may show its first frame a little later: look again for a while.
colours=0
for ((try = 0; try < 40 && colours <= 4; try++)); do
  ((try > 0)) && sleep 0.25
  import -window root "$out/first-screen.png" || fail "screenshot failed"
  colours=$(convert "$out/first-screen.png" -format "%k" info:)
done
((colours > 4)) || fail "the screenshot is blank ($colours colours)"

xdotool key ctrl+shift+space || fail "xdotool failed"
wait_for "veldaquist: quick_ask:open 1" 15 || fail "the page did not receive quick_ask:open"
import -window root "$out/after-hotkey.png"

# Closing the window ends the program; everything it printed before is read, so a second delivery of the
# one press would show up here. The window is the program's visible one: the toolkit also keeps hidden
# helper windows of the program's name (a 10×10 "veldaquist" one first), and the name search ignores case.
window=$(xdotool search --onlyvisible --pid "$app_pid" --name '^Veldaquist$' 2>/dev/null | head -n1)
[[ -n "$window" ]] || fail "no visible Veldaquist window of the program"
closed_at=$SECONDS
xdotool windowclose "$window" || fail "xdotool could not close the window"
while IFS= read -r -t 15 line <&"${APP[0]}"; do printf '%s\n' "$line" >>"$log"; done
running() { local state; state=$(awk '{print $3}' "/proc/$app_pid/stat" 2>/dev/null); [[ -n "$state" && "$state" != Z ]]; }
for ((try = 0; try < 20; try++)); do running || break; sleep 0.25; done
running && fail "closing the window did not end the program"
((SECONDS - closed_at < 10)) || fail "the program took $((SECONDS - closed_at)) s to end after its window closed"
grep -q "veldaquist: quick_ask:open 2" "$log" && fail "one press was delivered more than once"
echo "window smoke test passed; screenshots in $out"
exit 0
