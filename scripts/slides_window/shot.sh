#!/usr/bin/env bash
# Screenshot of the program's window (or of the whole Xvfb display when it has none) as a compressed
# 256-colour PNG. Usage: shot.sh DISPLAY_NUMBER OUT.png
set -euo pipefail
export DISPLAY=:$1
win=$(xdotool search --onlyvisible --name Veldaquist 2>/dev/null | head -1 || true)
import -window "${win:-root}" -colors 256 -define png:compression-level=9 -strip "$2"
