#!/usr/bin/env bash
# Packs a built program with the folders that travel with it into an update package (a ustar archive),
# the bytes an update's manifest signs. Usage: scripts/make_update_package.sh BUILD_DIR OUT.tar
set -euo pipefail
build=${1:?build folder}
out=${2:?package to write}
# The program runs only beside its own folders, so a package always carries both.
parts=(veldaquist modules webkit-extensions)
for part in "${parts[@]}"; do
  [[ -e "$build/$part" ]] || { echo "make_update_package.sh: $build/$part is missing; build the whole tree first" >&2; exit 1; }
done
tar --format=ustar --owner=0 --group=0 --numeric-owner -C "$build" -cf "$out" "${parts[@]}"
echo "wrote $out: ${parts[*]}"
