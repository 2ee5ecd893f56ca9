#!/usr/bin/env bash
# Starts the window program as the user who asked for it. Under sudo that is the caller (SUDO_USER), not
# root: the window belongs in that user's desktop session, with their display, session bus and keyring
# (where API keys are kept) and their ~/.config/tovik; root has none of these. Run by root itself (no
# sudo, e.g. a console or a container) it starts as root, the one who asked.
# Usage: scripts/start_window.sh PROGRAM [ARGUMENTS...]
set -euo pipefail
program=${1:?program to start}
shift

caller="${SUDO_USER:-}"
if [[ "$(id -u)" -ne 0 || -z "$caller" || "$caller" == root ]]; then
  exec "$program" "$@"
fi
if ! uid="$(id -u "$caller" 2>/dev/null)"; then
  echo "start_window.sh: SUDO_USER names ${caller}, who is not a user here; not starting the window as root" >&2
  exit 1
fi
home="$(getent passwd "$caller" | cut -d: -f6)"
# sudo keeps DISPLAY and XAUTHORITY but drops the session's runtime folder and bus address: give them back
# from the user's own runtime folder, where the desktop session keeps its bus.
session=(HOME="$home" USER="$caller" LOGNAME="$caller")
runtime="/run/user/${uid}"
if [[ -d "$runtime" && "$(stat -c %u "$runtime")" == "$uid" ]]; then
  session+=(XDG_RUNTIME_DIR="$runtime")
  [[ -S "$runtime/bus" ]] && session+=(DBUS_SESSION_BUS_ADDRESS="unix:path=${runtime}/bus")
fi
# What the caller's sudo passed on of their session and of the program's own settings.
for name in DISPLAY WAYLAND_DISPLAY XAUTHORITY LANG LANGUAGE LC_ALL TOVIK_LOG NO_COLOR TOVIK_PDFIUM_PATH; do
  [[ -n "${!name:-}" ]] && session+=("${name}=${!name}")
done
echo "starting the window as ${caller} (the user who ran sudo), not as root"
exec setpriv --reuid="$uid" --regid="$(id -g "$caller")" --init-groups --reset-env env "${session[@]}" "$program" "$@"
