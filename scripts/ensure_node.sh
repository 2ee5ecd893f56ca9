#!/usr/bin/env bash
# Makes sure the `node` on PATH can run the front end's toolchain (Vite, Vitest), which needs Node 20.19
# or later; Debian 12 ships Node 18. When the one on PATH is older, installs a pinned Node and npm from
# the npm registry into /usr/local (each package checked against its known SHA-512), or stops with one
# line that says which version is needed and how to get it. Run as root, after install_deps.sh's apt step.
set -euo pipefail

required="20.19.0"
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

recent_enough() {
  [[ -n "$1" && "$(printf '%s\n' "$required" "$1" | sort -V | head -n 1)" == "$required" ]]
}

stop() {
  echo "Node ${required} or later is needed for the front end, found ${1}: $2" >&2
  exit 1
}

found="$(node_on_path)"
if recent_enough "$found"; then
  exit 0
fi
found_text="${found:+Node $found at $(command -v node)}"
found_text="${found_text:-no node}"
how="install Node ${node_version} (for example the npm registry's node-linux-${arch:-<arch>} package, whose bin/node is the program) and put it first on PATH"

[[ -n "$arch" ]] || stop "$found_text" "no pinned Node for $(uname -m); $how"
command -v npm >/dev/null 2>&1 || stop "$found_text" "npm is missing to fetch one; $how"

echo "Node ${found:-none} is older than ${required}: installing Node ${node_version} and npm ${npm_version} from the npm registry into /usr/local"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
if ! (cd "$work" && npm pack --silent "node-linux-${arch}@${node_version}" "npm@${npm_version}" >pack.log 2>&1); then
  tail -n 5 "$work/pack.log" >&2
  stop "$found_text" "fetching Node ${node_version} from the npm registry failed; $how"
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
recent_enough "$found" ||
  stop "Node ${found:-none} at $(command -v node || echo '(none)')" "Node ${node_version} is installed in /usr/local/bin but an older node comes first on PATH; put /usr/local/bin first"
echo "using Node ${found} ($(command -v node)), npm $(npm --version)"
