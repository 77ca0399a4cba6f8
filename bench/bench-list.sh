#!/usr/bin/env bash
# Listing benchmark: korvan-bench list against unzip -Z1, 7zz l and bsdtar -tf
# on the 100,000-entry ZIP of the corpus, in one run; best of three each.
# Then the integrity test on mixed.zip against 7zz t and unzip -tq.
#
#   bench/bench-list.sh
#
# KORVAN_CORPUS: the corpus folder of bench/make-corpus (default /tmp/korvan-corpus;
# made at full size when missing). KORVAN_BENCH: the korvan-bench binary.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
bench_bin="${KORVAN_BENCH:-$here/../build/korvan-bench}"
corpus="${KORVAN_CORPUS:-/tmp/korvan-corpus}"
[ -x "$bench_bin" ] || { echo "missing $bench_bin (build first)" >&2; exit 2; }
[ -f "$corpus/tiny.zip" ] || "$here/make-corpus" --out "$corpus"
archive="$corpus/tiny.zip"

source "$here/timing.sh"

echo "archive: $archive ($(unzip -Z1 "$archive" | wc -l) entries)"
korvan=$(best_of 3 "$bench_bin" list "$archive")
report "korvan-bench list" "$korvan" "$korvan"
report "unzip -Z1" "$(best_of 3 unzip -Z1 "$archive")" "$korvan"
report "7zz l" "$(best_of 3 7zz l "$archive")" "$korvan"
report "bsdtar -tf" "$(best_of 3 bsdtar -tf "$archive")" "$korvan"

# The integrity test of issue 3's goal: korvan-bench test against 7zz t and unzip -tq.
if [ -f "$corpus/mixed.zip" ]; then
  archive="$corpus/mixed.zip"
  echo "archive: $archive (integrity test)"
  korvan=$(best_of 3 "$bench_bin" test "$archive")
  report "korvan-bench test" "$korvan" "$korvan"
  report "7zz t" "$(best_of 1 7zz t "$archive")" "$korvan"
  report "unzip -tq" "$(best_of 1 unzip -tq "$archive")" "$korvan"
fi
