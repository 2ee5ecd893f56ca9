#!/usr/bin/env bash
# Installs what is needed, builds, and starts the program. Run as root on a fresh Debian 12 machine.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/install_deps.sh
bash scripts/build.sh
exec ./build/veldaquist "$@"
