#!/usr/bin/env bash
# Preview benchmark: the Down key held for 300 frames over a folder of 1,000
# photos of 4000 x 3000 pixels (headless, real decoders and threads). Reports
# the decodes started, the most running at once, the peak resident memory (also
# as /usr/bin/time sees it) and the time from the last key press to its preview.
# Then one 200-megapixel JPEG (16330 x 12247, under the 20 MiB a file may have
# to be previewed): the time from its selection to its preview and the most
# memory the preview added.
#
#   bench/bench-preview.sh
#
# KORVAN_PHOTOS: the photo folder (default /tmp/korvan-photos; made when
# missing). KORVAN_LARGE_PHOTO: the large JPEG (default
# /tmp/korvan-photo-200mp.jpg; made when missing). KORVAN_PREVIEW_BENCH: the
# korvan-preview-bench binary.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
bench_bin="${KORVAN_PREVIEW_BENCH:-$here/../build/korvan-preview-bench}"
photos="${KORVAN_PHOTOS:-/tmp/korvan-photos}"
large="${KORVAN_LARGE_PHOTO:-/tmp/korvan-photo-200mp.jpg}"
[ -x "$bench_bin" ] || { echo "missing $bench_bin (build first)" >&2; exit 2; }

make=()
[ -f "$photos/img0999.jpg" ] || make=(--make 1000)
# Read once so every run finds the photos in the page cache.
[ ${#make[@]} -gt 0 ] || cat "$photos"/*.src > /dev/null

/usr/bin/time -v "$bench_bin" "$photos" --frames 300 "${make[@]}" 2> /tmp/korvan-preview-bench.time
grep -E "Maximum resident set size|Elapsed" /tmp/korvan-preview-bench.time
rm -f /tmp/korvan-preview-bench.time

echo
make=()
[ -f "$large" ] || make=(--make-megapixels 200)
[ ${#make[@]} -gt 0 ] || cat "$large" > /dev/null
"$bench_bin" --photo "$large" "${make[@]}"
