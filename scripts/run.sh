#!/usr/bin/env bash
# Installs what is needed, builds, and starts the program. Run as root on a fresh Debian 12 machine; from a
# desktop, `sudo bash scripts/run.sh`: the install and the build run as root, the window as the user who
# ran sudo (scripts/start_window.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/install_deps.sh
bash scripts/build.sh
exec bash scripts/start_window.sh ./build/veldaquist "$@"
