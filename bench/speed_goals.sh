#!/usr/bin/env bash
# The four speed goals in one run, each against its anchor measured in the same run: retrieval (the
# plain in-memory scan), file hashing (b3sum on one thread), the window's start (a bare WebKitGTK
# window) and indexing (the same rows inserted with nothing else). Runs the benchmarks one after the
# other, keeps their whole output in OUT_DIR and ends with one line per goal.
# Needs a build with -DTOVIK_BUILD_BENCH=ON, and an X display for the window (without DISPLAY it starts
# a private Xvfb).
# Usage: bench/speed_goals.sh BUILD_DIR [OUT_DIR]
#   env: RAG_RUNS=9  HASH_RUNS=7  WINDOW_RUNS=15  INDEX_REPEATS=3  SCRATCH=/tmp (databases and corpora)
set -uo pipefail
build=$(cd "${1:?build folder}" && pwd)
out=${2:-$(mktemp -d)}
mkdir -p "$out"
here=$(cd "$(dirname "$0")" && pwd)
scratch=${SCRATCH:-/tmp}
export TOVIK_LOG=error

xvfb_pid=""
if [[ -z "${DISPLAY:-}" ]]; then
  display=140
  while [[ -e "/tmp/.X${display}-lock" || -e "/tmp/.X11-unix/X${display}" ]]; do display=$((display + 1)); done
  Xvfb ":${display}" -nolisten tcp -screen 0 1920x1080x24 >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 100); do [[ -e "/tmp/.X11-unix/X${display}" ]] && break; sleep 0.1; done
  export DISPLAY=":${display}"
fi
trap '[[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null' EXIT

stamp() { echo "== $1 ($(date -u +%H:%M:%S), load $(cut -d' ' -f1-3 /proc/loadavg))"; }

stamp "retrieval" | tee "$out/retrieval.txt"
"$build/bench/bench_rag_retrieval" --dir "$scratch/tovik-rag-bench" --runs "${RAG_RUNS:-9}" 100000 200000 \
  2>/dev/null | tee -a "$out/retrieval.txt"

stamp "hashing" | tee "$out/hashing.txt"
empty=$(mktemp -d)
RUNS=${HASH_RUNS:-7} bash "$here/compare_reference_tools.sh" "$build" "$empty" 2>/dev/null | tee -a "$out/hashing.txt"
rmdir "$empty"

stamp "window start" | tee "$out/window.txt"
bash "$here/window_startup.sh" "$build/veldaquist" "$build/bench/bench_bare_window" "${WINDOW_RUNS:-15}" 2>/dev/null |
  grep -v "dbus-daemon\|SpiRegistry" | tee -a "$out/window.txt"

stamp "indexing" | tee "$out/indexing.txt"
# (the parsers' log lines about the PDFium fallback go to standard output too)
"$build/bench/bench_indexing" "$scratch/tovik-indexing-bench" "${INDEX_REPEATS:-3}" 2>/dev/null |
  grep --line-buffered -v "tovik_lib::" | tee -a "$out/indexing.txt"

# One line per goal, from the lines above (medians).
number_after() { grep -m1 "$1" "$2" | sed -E "s/.*$3 *([0-9.]+).*/\1/"; }
verdict() { if (($(echo "$1" | bc -l))); then echo "met"; else echo "NOT met"; fi; }
echo
echo "== goals (medians; output kept in $out)"
question=$(grep -m1 "search_chunks rare-word question" "$out/retrieval.txt" | sed -E 's/.*wall min +[0-9.]+ med +([0-9.]+).*/\1/')
cpu_ratio=$(number_after "vector cached" "$out/retrieval.txt" "vector cached" | sed 's/x$//')
scale=$(grep -m1 "against 100000 chunks" "$out/retrieval.txt" | sed -E 's/.*wall ([0-9.]+)x.*/\1/')
echo "retrieval: whole question at 100k ${question} ms (goal <= 40: $(verdict "$question <= 40")); cached vector" \
  "search CPU ${cpu_ratio}x the 1-thread scan (goal <= 2.5: $(verdict "$cpu_ratio <= 2.5")); 200k/100k" \
  "${scale}x (goal <= 2.2: $(verdict "$scale <= 2.2"))"
hash=$(grep -m1 "throughput ratio" "$out/hashing.txt" | sed -E 's/.*median ([0-9.]+).*/\1/')
echo "hashing: ${hash}x b3sum's throughput (goal >= 0.9: $(verdict "$hash >= 0.9"))"
window=$(grep -m1 "ratio to bare" "$out/window.txt" | sed -E 's/.*ratio to bare: min [0-9.]+, median ([0-9.]+).*/\1/')
echo "window: first paint ${window}x the bare window (goal <= 1.15: $(verdict "$window <= 1.15"))"
while read -r files; do
  ratio=$(grep -A6 "^$files files" "$out/indexing.txt" | grep -m1 "parallel / floor" |
    sed -E 's/.*at the min, ([0-9.]+)x at the median.*/\1/')
  echo "indexing $files files: ${ratio}x the insert-only floor (goal <= 1.5: $(verdict "$ratio <= 1.5"))"
done < <(grep -oE "^[0-9]+ files" "$out/indexing.txt" | cut -d' ' -f1)
