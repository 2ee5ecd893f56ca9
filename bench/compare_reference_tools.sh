#!/usr/bin/env bash
# Times our BLAKE3 against `b3sum --no-mmap` on one 256 MiB file, and our PDF text against pdftotext on
# the PDFs in CORPUS_DIR, in the same run. Usage: compare_reference_tools.sh BUILD_DIR CORPUS_DIR
set -euo pipefail
build=${1:?build folder}
corpus=${2:?folder of PDFs}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

head -c $((256 << 20)) /dev/urandom > "$work/big.bin"
cat "$work/big.bin" > /dev/null  # warm the page cache for both tools
best_ours=999; best_ref=999
for _ in 1 2 3; do
  ours=$("$build/bench/bench_hash_file" "$work/big.bin" | cut -d' ' -f1)
  start=$(date +%s.%N); b3sum --no-mmap --num-threads 1 "$work/big.bin" > /dev/null; end=$(date +%s.%N)
  ref=$(echo "$end - $start" | bc -l)
  best_ours=$(echo "if ($ours < $best_ours) $ours else $best_ours" | bc -l)
  best_ref=$(echo "if ($ref < $best_ref) $ref else $best_ref" | bc -l)
done
printf 'blake3 256 MiB: ours %.3f s, b3sum --no-mmap %.3f s, speed ratio %.2f\n' "$best_ours" "$best_ref" \
  "$(echo "$best_ref / $best_ours" | bc -l)"

mapfile -t pdfs < <(find "$corpus" -name '*.pdf' | sort)
read -r ours_s ours_pages ours_bytes < <(TOVIK_LOG=error "$build/bench/bench_pdf_text" "${pdfs[@]}" 2>/dev/null | tail -1)
start=$(date +%s.%N)
ref_pages=0
for f in "${pdfs[@]}"; do
  pdftotext -q "$f" "$work/out.txt"
  ref_pages=$((ref_pages + $(tr -cd '\f' < "$work/out.txt" | wc -c)))
done
end=$(date +%s.%N)
ref_s=$(echo "$end - $start" | bc -l)
printf 'pdf text, %d files: ours %.3f s (%s pages with text), pdftotext %.3f s (%s pages), time ratio %.2f\n' \
  "${#pdfs[@]}" "$ours_s" "$ours_pages" "$ref_s" "$ref_pages" "$(echo "$ours_s / $ref_s" | bc -l)"
