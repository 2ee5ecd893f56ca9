#!/usr/bin/env bash
# Runs every row of the window's reply-delay table (holds of 0, 9, 11 and 60 s x the page calling
# nothing, every 5 s or every 15 s x idle 0, 12 or 25 s after the reply; about 20 minutes) on a private
# Xvfb display. CI runs the quick rows only.
# Usage: tests/platform/host/reply_delay_table.sh BUILD_DIR
set -uo pipefail
build=$(realpath "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/tovik-reply-delay.XXXXXX")
# A display of its own, chosen by the server, so a run never draws on another one's windows.
if ! read -r display xvfb_pid < <(bash "$(dirname "$0")/../../../scripts/start_xvfb.sh" "$work/xvfb.log"); then
  echo "no display: Xvfb did not start (see $work/xvfb.log)" >&2
  exit 1
fi
trap 'kill $xvfb_pid 2>/dev/null || true; rm -rf "$work"' EXIT
export DISPLAY=":${display}" TMPDIR="$work" TOVIK_REPLY_DELAY_TABLE=full
ulimit -c unlimited
"$build/tests/platform/host/tovik_tests_platform_host_x_display_window" \
  --gtest_filter='ReplyDelayWindowTest.*'
