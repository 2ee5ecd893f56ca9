#!/usr/bin/env bash
# Makes sure the `node` on PATH can run the front end's tool chain; Debian 12 ships Node 18. When the one
# on PATH is not one the tool chain accepts, installs a pinned Node and npm from the npm registry into
# /usr/local (each package checked against its known SHA-512), or stops with one line that says which
# version is needed, why it could not get one and what to do. Run as root (it writes /usr/local), after
# install_deps.sh's apt step.
# Usage: ensure_node.sh, or ensure_node.sh --accepts VERSION (status 0 when the tool chain runs on it).
set -euo pipefail

# The Node releases the locked tool chain runs on: every `engines.node` range in ui/package-lock.json
# holds for them (Vite and Rolldown want ^20.19.0 || >=22.12.0, ESLint ^20.19.0 || ^22.13.0 || >=24,
# Vitest and jsdom ^20 || ^22 || >=24). Kept true to the lock by a test.
required_text="20.19 or later on 20, 22.13 or later on 22, or 24 and later"
tool_chain_accepts() {
  local version="$1" major minimum
  [[ "$version" =~ ^([0-9]+)\.[0-9]+\.[0-9]+$ ]] || return 1
  major="${BASH_REMATCH[1]}"
  case "$major" in
    20) minimum="20.19.0" ;;
    22) minimum="22.13.0" ;;
    *) ((major >= 24)) && return 0 || return 1 ;;
  esac
  [[ "$(printf '%s\n' "$minimum" "$version" | sort -V | head -n 1)" == "$minimum" ]]
}

if [[ "${1:-}" == --accepts ]]; then
  tool_chain_accepts "${2:?version}"
  exit
fi

node_version="20.20.2"
npm_version="11.19.1"
npm_sha512="cedb312b1b7f92421a02cfb68b4194e88f8346651dacd6acc5364a25ef5309d4a32b19616a1ff8aff865e7280c0fa5c0835a99f5cd93368991e2a80ec9da75d2"
case "$(uname -m)" in
  x86_64)
    arch=x64
    node_sha512="3de1d033cc007661ed640d66068732819c6ce4b8945adb097b3413901774898f7cecaa46ac3d4edad544c9dbcc662b9771e45a9f1b7bae34e70c407038fba3a1"
    ;;
  aarch64)
    arch=arm64
    node_sha512="2c25c99cd4c58b21ae601c36819488e4e04531b92300fb7cb2a0ff34aad6a04d90983812b9b4ea16783a19a349f4427c1e9c413067165a96db72ce15a3e0a71a"
    ;;
  *) arch="" ;;
esac

# The version of the `node` on PATH without its "v", or nothing.
node_on_path() {
  command -v node >/dev/null 2>&1 || return 0
  node --version 2>/dev/null | sed -n 's/^v\([0-9][0-9.]*\)$/\1/p' | head -n 1
}

stop() {
  echo "Node ${required_text} is needed for the front end, found ${1}: $2" >&2
  exit 1
}

# npm's own reason from its output (the error code, the failed request and npm's hint), not its stack.
npm_reason() {
  local reason
  reason="$(grep -E '^npm (error|ERR!) (code |[A-Za-z]*Error|.*(reason:|timeout|certificate)|If you are behind|[0-9]{3} )' "$1" | head -n 6)"
  [[ -n "$reason" ]] || reason="$(grep -E '^npm (error|ERR!)' "$1" | grep -v 'complete log' | head -n 6)"
  [[ -n "$reason" ]] || reason="$(tail -n 5 "$1")"
  printf '%s\n' "$reason" >&2
}

found="$(node_on_path)"
if [[ -n "$found" ]] && tool_chain_accepts "$found"; then
  exit 0
fi
found_text="${found:+Node $found at $(command -v node)}"
found_text="${found_text:-no node}"
how="install Node ${node_version} (for example the npm registry's node-linux-${arch:-<arch>} package, whose bin/node is the program) and put it first on PATH"

[[ -n "$arch" ]] || stop "$found_text" "no pinned Node for $(uname -m); $how"
command -v npm >/dev/null 2>&1 || stop "$found_text" "npm is missing to fetch one; $how"

# Everything goes into /usr/local: say so before anything is fetched, not halfway through.
for folder in /usr/local/lib /usr/local/bin; do
  if [[ -e "$folder" && ! -w "$folder" ]] || [[ ! -e "$folder" && ! -w /usr/local ]]; then
    stop "$found_text" "installing Node ${node_version} writes ${folder}, which $(id -un) cannot write: run it as root (sudo bash scripts/run.sh, or sudo bash scripts/install_deps.sh), or $how"
  fi
done

echo "Node ${found:-none} is not one the front end's tool chain runs on: installing Node ${node_version} and npm ${npm_version} from the npm registry into /usr/local"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The registry's address for the messages, without any user name or password written into it.
registry="$(npm config get registry 2>/dev/null | sed -E 's#//[^/@]*@#//#' || true)"
registry="${registry:-the default}"
# A registry that cannot be reached (no DNS, a proxy, a TLS-inspecting firewall) is found in seconds
# with one short request, instead of after npm's minute of retries on the packages themselves. An HTTP
# answer of any status means the registry is there (a mirror may not answer the ping).
if ! (cd "$work" && npm ping --fetch-retries=0 --fetch-timeout=8000 >ping.log 2>&1) &&
  ! grep -qE '^npm (error|ERR!) code E[0-9]{3}$' "$work/ping.log"; then
  npm_reason "$work/ping.log"
  stop "$found_text" "the npm registry (${registry}) cannot be reached, for the reason npm gives above; a proxy or a certificate authority of your own is set in npm's configuration (npm config set proxy / https-proxy / cafile, or NODE_EXTRA_CA_CERTS), see the README; or $how"
fi
if ! (cd "$work" && npm pack --silent "node-linux-${arch}@${node_version}" "npm@${npm_version}" >pack.log 2>&1); then
  npm_reason "$work/pack.log"
  stop "$found_text" "fetching Node ${node_version} from the npm registry (${registry}) failed, for the reason npm gives above; $how"
fi
node_tgz="$work/node-linux-${arch}-${node_version}.tgz"
npm_tgz="$work/npm-${npm_version}.tgz"
printf '%s  %s\n%s  %s\n' "$node_sha512" "$node_tgz" "$npm_sha512" "$npm_tgz" >"$work/sums"
sha512sum --quiet -c "$work/sums" >&2 || stop "$found_text" "the fetched packages do not match their pinned checksums; $how"

# The layout of Node's own release archives: bin/node beside lib/node_modules/npm.
dest="/usr/local/lib/veldaquist-node-${node_version}"
rm -rf "$dest.partial"
mkdir -p "$dest.partial/lib/node_modules/npm"
tar -xzf "$node_tgz" -C "$dest.partial" --strip-components=1 --no-same-owner package/bin package/include package/share
tar -xzf "$npm_tgz" -C "$dest.partial/lib/node_modules/npm" --strip-components=1 --no-same-owner
ln -s ../lib/node_modules/npm/bin/npm-cli.js "$dest.partial/bin/npm"
ln -s ../lib/node_modules/npm/bin/npx-cli.js "$dest.partial/bin/npx"
rm -rf "$dest"
mv "$dest.partial" "$dest"
mkdir -p /usr/local/bin
for program in node npm npx; do ln -sfn "$dest/bin/$program" "/usr/local/bin/$program"; done

hash -r
found="$(node_on_path)"
[[ -n "$found" ]] && tool_chain_accepts "$found" ||
  stop "Node ${found:-none} at $(command -v node || echo '(none)')" "Node ${node_version} is installed in /usr/local/bin but an older node comes first on PATH; put /usr/local/bin first"
echo "using Node ${found} ($(command -v node)), npm $(npm --version)"
