#!/usr/bin/env bash
# Times our BLAKE3 file hash against `b3sum --no-mmap --num-threads 1` on one file in the page cache, and
# our PDF text against pdftotext on the PDFs in CORPUS_DIR, in the same run. Both sides are timed the
# same way: whole processes, started alternately (the order flips each round, so a change in the
# machine's load weighs on both alike), RUNS rounds; min and median are printed with the load average.
# A PDF that fails in either tool is counted and passed over.
# Usage: compare_reference_tools.sh BUILD_DIR CORPUS_DIR   (env: RUNS=7, HASH_MIB=1024)
set -uo pipefail
build=${1:?build folder}
corpus=${2:?folder of PDFs}
runs=${RUNS:-7}
hash_mib=${HASH_MIB:-1024}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs "$@" with output to $work/out and prints its wall time in seconds.
time_process() {
  local start end
  start=$(date +%s%N)
  "$@" > "$work/out" 2> /dev/null
  end=$(date +%s%N)
  echo "scale=4; ($end - $start) / 1000000000" | bc -l
}

# min and median of the numbers on stdin, as "min median".
min_median() {
  sort -g | awk '{a[NR]=$1} END {m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2; printf "%.3f %.3f", a[1], m}'
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"

head -c $((hash_mib << 20)) /dev/urandom > "$work/big.bin"
cat "$work/big.bin" > /dev/null  # warm the page cache for both tools
ours_t=(); ref_t=()
ours_hash=""; ref_hash=""
hash_ours() { ours_t+=("$(time_process "$build/bench/bench_hash_file" "$work/big.bin")"); ours_hash=$(cut -d' ' -f2 "$work/out"); }
hash_ref() { ref_t+=("$(time_process b3sum --no-mmap --num-threads 1 --no-names "$work/big.bin")"); ref_hash=$(cut -c1-64 "$work/out"); }
for ((i = 0; i < runs; i++)); do
  if ((i % 2 == 0)); then hash_ours; hash_ref; else hash_ref; hash_ours; fi
done
read -r ours_min ours_med < <(printf '%s\n' "${ours_t[@]}" | min_median)
read -r ref_min ref_med < <(printf '%s\n' "${ref_t[@]}" | min_median)
gbps() { echo "scale=3; $hash_mib * 1048576 / $1 / 1000000000" | bc -l; }
printf 'blake3, %d MiB in the page cache, whole processes, %d runs each:\n' "$hash_mib" "$runs"
printf '  ours                          min %.3f s (%.2f GB/s), median %.3f s (%.2f GB/s)\n' \
  "$ours_min" "$(gbps "$ours_min")" "$ours_med" "$(gbps "$ours_med")"
printf '  b3sum --no-mmap, one thread   min %.3f s (%.2f GB/s), median %.3f s (%.2f GB/s)\n' \
  "$ref_min" "$(gbps "$ref_min")" "$ref_med" "$(gbps "$ref_med")"
printf '  throughput ratio ours/b3sum   min %.2f, median %.2f\n' \
  "$(echo "$ref_min / $ours_min" | bc -l)" "$(echo "$ref_med / $ours_med" | bc -l)"
if [[ "$ours_hash" != "$ref_hash" ]]; then echo "  DIGESTS DIFFER: ours $ours_hash, b3sum $ref_hash"; fi
rm -f "$work/big.bin"

mapfile -t pdfs < <(find "$corpus" -name '*.pdf' | sort)
if ((${#pdfs[@]} > 0)); then
  # pdftotext over the whole corpus in one process chain; a failing PDF is counted, not fatal.
  pdftotext_all() {
    local failed=0 pages=0 f
    for f in "${pdfs[@]}"; do
      if pdftotext -q "$f" "$work/page.txt"; then
        pages=$((pages + $(tr -cd '\f' < "$work/page.txt" | wc -c)))
      else
        failed=$((failed + 1))
      fi
    done
    echo "$pages $failed"
  }
  ours_t=(); ref_t=()
  pdf_ours() { ours_t+=("$(time_process env TOVIK_LOG=error "$build/bench/bench_pdf_text" "${pdfs[@]}")"); read -r _ ours_pages _ < <(tail -1 "$work/out"); }
  pdf_ref() {
    local start end
    start=$(date +%s%N)
    read -r ref_pages ref_failed < <(pdftotext_all)
    end=$(date +%s%N)
    ref_t+=("$(echo "scale=4; ($end - $start) / 1000000000" | bc -l)")
  }
  for ((i = 0; i < runs; i++)); do
    if ((i % 2 == 0)); then pdf_ours; pdf_ref; else pdf_ref; pdf_ours; fi
  done
  ours_failed=$(TOVIK_LOG=error "$build/bench/bench_pdf_text" "${pdfs[@]}" 2>&1 >/dev/null | grep -c . || true)
  read -r ours_min ours_med < <(printf '%s\n' "${ours_t[@]}" | min_median)
  read -r ref_min ref_med < <(printf '%s\n' "${ref_t[@]}" | min_median)
  printf 'pdf text, %d files, %d runs each:\n' "${#pdfs[@]}" "$runs"
  printf '  ours       min %.3f s, median %.3f s (%s pages with text, %s files failed)\n' \
    "$ours_min" "$ours_med" "$ours_pages" "$ours_failed"
  printf '  pdftotext  min %.3f s, median %.3f s (%s pages, %s files failed)\n' \
    "$ref_min" "$ref_med" "$ref_pages" "$ref_failed"
  printf '  time ratio ours/pdftotext  min %.2f, median %.2f\n' \
    "$(echo "$ours_min / $ref_min" | bc -l)" "$(echo "$ours_med / $ref_med" | bc -l)"
fi
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
