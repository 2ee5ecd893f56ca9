#!/usr/bin/env bash
# Screenshot of the program's main window (the largest visible window named Veldaquist; the whole Xvfb
# display when there is none) as a compressed 128-colour PNG without dithering.
# Usage: shot.sh DISPLAY_NUMBER OUT.png
set -euo pipefail
export DISPLAY=:$1
win=root best=0
for w in $(xdotool search --onlyvisible --name '^Veldaquist$' 2>/dev/null || true); do
  eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null || echo WIDTH=0 HEIGHT=0)"
  if ((WIDTH * HEIGHT > best)); then best=$((WIDTH * HEIGHT)) win=$w; fi
done
import -window "$win" +dither -colors 128 -define png:compression-level=9 -strip "$2"
