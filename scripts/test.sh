#!/usr/bin/env bash
# Installs what is needed, builds the Release tree (build/, with the fuzz targets) and a sanitized tree
# (build-asan/), and runs the suites of each inside a D-Bus session with an unlocked gnome-keyring, a
# throw-away HOME and a private Xvfb display (Vitest, ESLint and the fuzz runs in the Release tree only).
# Ends with one line "N passed, N failed" and a non-zero status on any failure.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

# How long each step took, so a slow run shows where its time went.
step_start=$SECONDS
step_done() {
  echo "== $1 took $((SECONDS - step_start)) s"
  step_start=$SECONDS
}

bash scripts/install_deps.sh || { echo "dependency installation failed"; echo "0 passed, 1 failed"; exit 1; }

if [[ -f ui/package.json ]]; then
  # The front end is built before the C++ so that both programs embed it.
  (cd ui && npm ci --no-audit --no-fund && npm run build) || { echo "npm ci or the front-end build failed"; echo "0 passed, 1 failed"; exit 1; }
fi
step_done "installing and the front end's build"

jobs="$(nproc 2>/dev/null || echo 2)"
passed=0
failed=0
scratch="$(mktemp -d /tmp/veldaquist-test.XXXXXX)"
xvfb_pid=""

cleanup() {
  if [[ -n "$xvfb_pid" ]]; then
    kill "$xvfb_pid" 2>/dev/null
    # Not this shell's child (start_xvfb.sh started it): wait for it to go by its PID.
    for _ in $(seq 1 50); do kill -0 "$xvfb_pid" 2>/dev/null || break; sleep 0.1; done
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# A private display, whose number Xvfb picks among the free ones; without it the window suites would have
# no display of their own, so nothing runs.
if ! xvfb="$(bash scripts/start_xvfb.sh "$scratch/xvfb.log")"; then
  echo "the private Xvfb display did not start, so no suite ran (see its output above)"
  echo "0 passed, 1 failed"
  exit 1
fi
read -r display xvfb_pid <<<"$xvfb"

# Runs one build tree's suites; adds its counts to the totals.
run_suites() {
  local tree="$1"
  local log="$scratch/ctest-$(basename "$tree").log"
  mkdir -p "$scratch/home" "$scratch/config" "$scratch/data" "$scratch/cache"
  env HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" \
    XDG_CACHE_HOME="$scratch/cache" DISPLAY=":${display}" NO_COLOR=1 \
    dbus-run-session -- bash -c '
      printf pass | gnome-keyring-daemon --unlock --components=secrets >/dev/null
      ctest --test-dir "$1" --output-on-failure --timeout 900 -j "$2"
    ' _ "$tree" "$jobs" 2>&1 | tee "$log"
  step_done "the suites of $tree"
  local summary total fails
  summary="$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)"
  if [[ -z "$summary" ]]; then
    if grep -q 'No tests were found' "$log"; then return; fi
    echo "no test summary from $tree"
    failed=$((failed + 1))
    return
  fi
  fails="$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$summary")"
  total="$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$summary")"
  passed=$((passed + total - fails))
  failed=$((failed + fails))
}

build_tree() {
  local tree="$1"
  shift
  if ! cmake -S . -B "$tree" -G Ninja "$@" || ! cmake --build "$tree" -j "$jobs"; then
    echo "build of $tree failed"
    failed=$((failed + 1))
    return 1
  fi
  step_done "configuring and building $tree"
}

if build_tree build -DCMAKE_BUILD_TYPE=Release -DTOVIK_BUILD_TESTS=ON -DTOVIK_BUILD_FUZZ=ON; then run_suites build; fi
if build_tree build-asan -DCMAKE_BUILD_TYPE=Debug -DTOVIK_SANITIZE=ON -DTOVIK_BUILD_TESTS=ON; then run_suites build-asan; fi

echo "${passed} passed, ${failed} failed"
[[ "$failed" -eq 0 ]]
