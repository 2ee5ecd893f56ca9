#!/usr/bin/env bash
# Runs every row of the window's reply-delay table (holds of 0, 9, 11 and 60 s x the page calling
# nothing, every 5 s or every 15 s x idle 0, 12 or 25 s after the reply; about 20 minutes) on a private
# Xvfb display. CI runs the quick rows only.
# Usage: tests/platform/host/reply_delay_table.sh BUILD_DIR
set -uo pipefail
build=$(realpath "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/tovik-reply-delay.XXXXXX")
exec 3>"$work/display"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
trap 'kill $xvfb_pid 2>/dev/null || true; rm -rf "$work"' EXIT
export DISPLAY=":$(cat "$work/display")" TMPDIR="$work" TOVIK_REPLY_DELAY_TABLE=full
ulimit -c unlimited
"$build/tests/platform/host/tovik_tests_platform_host_x_display_window" \
  --gtest_filter='ReplyDelayWindowTest.*'
