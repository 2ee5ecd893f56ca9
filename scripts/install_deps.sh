#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests use. Idempotent; run as root.
set -euo pipefail

packages=(
  build-essential pkg-config cmake ninja-build
  libwebkit2gtk-4.1-dev libgtk-3-dev libsecret-1-dev libx11-dev
  libpoppler-cpp-dev libzip-dev libpugixml-dev libmd4c-dev libicu-dev
  nlohmann-json3-dev libspdlog-dev libcurl4-openssl-dev libsqlite3-dev
  libsodium-dev libbrotli-dev libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  xvfb xauth xdotool imagemagick dbus gnome-keyring poppler-utils b3sum sqlite3 chromium
  nodejs npm clang-format bc
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# node and npm may come from outside Debian's packages on some machines; keep theirs.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do [[ "$p" == nodejs || "$p" == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]}")
fi

if ((${#missing[@]})); then
  if [[ "$(id -u)" -ne 0 ]]; then
    echo "install_deps.sh: installing the missing Debian packages needs root; run it with sudo (sudo bash scripts/run.sh): ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=600 update
  apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}"
fi

# Debian 12's Node is older than the front end's toolchain needs.
bash "$(dirname "$0")/ensure_node.sh"
