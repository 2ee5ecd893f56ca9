#!/usr/bin/env bash
# The set-up scripts where they used to leave a user stuck:
# - ensure_node.sh accepts exactly the Node releases every engines.node range of ui/package-lock.json
#   accepts (checked with npm's own semver on a spread of versions);
# - with the registry unreachable (refused, or silent) it stops with npm's reason in seconds, not after
#   npm's minutes of retries (the time is printed);
# - run by a user who cannot write /usr/local it stops before fetching anything and says to use sudo;
# - start_window.sh starts the program as the user who ran sudo, with that user's home, not as root.
# Usage: setup_scripts_test.sh SOURCE_DIR
set -uo pipefail
source_dir=${1:?source folder}
ensure="$source_dir/scripts/ensure_node.sh"
command -v node >/dev/null && command -v npm >/dev/null || { echo "no node or npm: skipped"; exit 77; }
scratch="$(mktemp -d)"
chmod 755 "$scratch"
trap 'rm -rf "$scratch"' EXIT
failures=0
check() {
  if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}

# 1. The version table against the lock.
semver="$(npm root -g)/npm/node_modules/semver"
for version in 18.20.4 20.18.1 20.19.0 20.20.2 21.7.3 22.12.0 22.13.0 22.20.0 23.11.0 24.0.0 25.2.1; do
  want="$(node -e '
    const semver = require(process.argv[1]);
    const lock = require(process.argv[2]);
    const ranges = Object.values(lock.packages).map((p) => p.engines && p.engines.node).filter(Boolean);
    console.log(ranges.every((r) => semver.satisfies(process.argv[3], r)) ? "accepts" : "refuses");
  ' "$semver" "$source_dir/ui/package-lock.json" "$version")"
  got=refuses
  bash "$ensure" --accepts "$version" && got=accepts
  check "Node $version: the lock $want it, the script $got it" '[[ "$want" == "$got" ]]'
done

# A node on PATH the tool chain refuses, so the script sets out to fetch one; npm still runs on the real
# node behind it.
mkdir -p "$scratch/bin"
real_node="$(command -v node)"
printf '#!/bin/sh\n[ "$1" = --version ] && { echo v18.20.4; exit 0; }\nexec %s "$@"\n' "$real_node" >"$scratch/bin/node"
chmod 755 "$scratch/bin" "$scratch/bin/node"

# 2. An unreachable registry: a loopback port nobody listens on. The script checks that it may write
# /usr/local before it asks the registry, so only a user who may can see these.
port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')"
if [[ -w /usr/local/lib ]]; then
  started=$SECONDS
  PATH="$scratch/bin:$PATH" npm_config_registry="http://127.0.0.1:${port}/" npm_config_cache="$scratch/npm-cache" \
    HOME="$scratch" bash "$ensure" >"$scratch/out" 2>"$scratch/err"
  status=$?
  took=$((SECONDS - started))
  cat "$scratch/err"
  check "an unreachable registry stops the script" '[[ $status -eq 1 ]]'
  # npm's own retries took 71 s when this was first measured; the bound leaves room for a loaded machine
  # and still catches them.
  check "without npm's minute of retries (took $took s)" '[[ $took -lt 60 ]]'
  check "with npm's own reason" 'grep -q "ECONNREFUSED" "$scratch/err"'
  check "and what to do about it" 'grep -q "cannot be reached" "$scratch/err" && grep -q "https-proxy" "$scratch/err"'
  check "nothing was installed" '[[ ! -e /usr/local/lib/veldaquist-node-20.20.2.partial ]]'

  # A registry that takes the connection and never answers, as a proxy or a firewall that swallows requests.
  python3 -u -c 'import socket, time; s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(8)
print(s.getsockname()[1], flush=True); time.sleep(60)' >"$scratch/silent-port" &
  silent=$!
  for _ in $(seq 1 50); do [[ -s "$scratch/silent-port" ]] && break; sleep 0.2; done
  started=$SECONDS
  PATH="$scratch/bin:$PATH" npm_config_registry="http://127.0.0.1:$(cat "$scratch/silent-port")/" \
    npm_config_cache="$scratch/npm-cache" HOME="$scratch" bash "$ensure" >"$scratch/out" 2>"$scratch/err"
  status=$?
  took=$((SECONDS - started))
  kill "$silent"
  cat "$scratch/err"
  check "a silent registry stops the script without npm's minutes of waiting (took $took s)" '[[ $status -eq 1 && $took -lt 60 ]]'
  check "naming npm's timeout" 'grep -q "network timeout" "$scratch/err"'
else
  echo "skipped: the registry cases need a user who may write /usr/local"
fi

# 3. A user who cannot write /usr/local.
if [[ "$(id -u)" -eq 0 ]]; then
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
elif [[ ! -w /usr/local/lib ]]; then
  as_user=()
else
  as_user=(skip)
fi
if [[ "${as_user[0]:-}" != skip ]]; then
  "${as_user[@]}" env PATH="$scratch/bin:$PATH" HOME="$scratch" npm_config_registry="http://127.0.0.1:${port}/" \
    bash "$ensure" >"$scratch/out" 2>"$scratch/err"
  status=$?
  cat "$scratch/err"
  check "a user who cannot write /usr/local is stopped" '[[ $status -eq 1 ]]'
  check "before npm is asked anything" '! grep -q "npm" "$scratch/out" && ! grep -q "ECONNREFUSED" "$scratch/err"'
  check "and told to run it with sudo" 'grep -q "cannot write: run it as root (sudo bash scripts/run.sh" "$scratch/err"'
else
  echo "skipped: this user can write /usr/local/lib"
fi

# 4. The window starts as the user who ran sudo.
printf '#!/bin/sh\necho "user=$(id -un) home=$HOME args=$*"\n' >"$scratch/bin/program"
chmod 755 "$scratch/bin/program"
if [[ "$(id -u)" -eq 0 ]]; then
  SUDO_USER=nobody bash "$source_dir/scripts/start_window.sh" "$scratch/bin/program" one two >"$scratch/out" 2>&1
  cat "$scratch/out"
  check "under sudo the program runs as the caller, with the caller's home" \
    'grep -q "^user=nobody home=/nonexistent args=one two$" "$scratch/out"'
  SUDO_USER=no-such-user-here bash "$source_dir/scripts/start_window.sh" "$scratch/bin/program" >"$scratch/out" 2>&1
  check "an unknown caller starts nothing" '[[ $? -eq 1 ]] && ! grep -q "^user=" "$scratch/out"'
  env -u SUDO_USER bash "$source_dir/scripts/start_window.sh" "$scratch/bin/program" >"$scratch/out" 2>&1
  check "root itself, without sudo, is the one who asked" 'grep -q "^user=root " "$scratch/out"'
else
  bash "$source_dir/scripts/start_window.sh" "$scratch/bin/program" >"$scratch/out" 2>&1
  check "a plain user starts it as themself" 'grep -q "^user=$(id -un) " "$scratch/out"'
fi

echo "$failures failed"
[[ $failures -eq 0 ]]
