#!/usr/bin/env bash
# Configures and builds the Release tree in build/, leaving build/veldaquist and build/veldaquist-host.
# Usage: scripts/build.sh [extra cmake arguments]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

if [[ -f ui/package.json && ! -d ui/node_modules ]]; then
  (cd ui && npm ci --no-audit --no-fund)
fi
# The program embeds ui/dist; build the front end first so the window shows it.
if [[ -f ui/package.json ]]; then
  (cd ui && npm run build)
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
cmake --build build
