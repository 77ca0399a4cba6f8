#!/usr/bin/env bash
# Whole-archive extraction and test of a mixed ZIP made by Info-ZIP's zip -r
# (many small text files, a few medium ones, one large text and one large
# random file), against bsdtar, unzip and 7zz in one run:
#   extract  korvan-bench extract, bsdtar -xf, unzip -q, 7zz x
#   test     korvan-bench test, 7zz t, unzip -tq, bsdtar -xOf (to /dev/null)
# The tools take turns run after run (RUNS rounds, default 5) so a change of
# machine load touches them all; each line gives the median and the fastest
# elapsed seconds by /usr/bin/time, CPU seconds (user + system), the peak
# resident size, the ratio of the tool's median to korvan's and the load
# during its runs (bench/timing.sh). Every
# extraction writes into a fresh, synced folder; removing it is not timed.
# Then one korvan run of each job with KORVAN_BENCH_PHASES set prints its
# phases (wall and CPU seconds, cores busy on average).
#
#   bench/bench-mixed-zip.sh [extract] [test]      (default both)
#
# KORVAN_MIXED_CORPUS: the corpus folder (default /tmp/korvan-corpus-zipr; made
# by bench/make-corpus --scale 0.25 --zip zip when missing, about 390 MiB of
# files). KORVAN_BENCH: the korvan-bench binary.
# Goals on 8 cores: extract x6 the fastest tool, test x8 7zz t.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
bench_bin="$(realpath "${KORVAN_BENCH:-$here/../build/korvan-bench}")"
corpus="${KORVAN_MIXED_CORPUS:-/tmp/korvan-corpus-zipr}"
runs="${RUNS:-5}"
[ -x "$bench_bin" ] || { echo "missing $bench_bin (build first)" >&2; exit 2; }
[ -f "$corpus/mixed.zip" ] || "$here/make-corpus" --out "$corpus" --scale 0.25 --zip zip
archive="$(realpath "$corpus/mixed.zip")"
work="$(mktemp -d "${TMPDIR:-/tmp}/korvan-bench-mixed.XXXXXX")"
trap 'rm -rf "$work"' EXIT

source "$here/timing.sh"

echo "== $archive ($(du -h "$archive" | cut -f1); $(unzip -Z1 "$archive" | wc -l) entries; $(nproc) cores)"
jobs=("$@")
[ ${#jobs[@]} -gt 0 ] || jobs=(extract test)
for one in "${jobs[@]}"; do
    case "$one" in
      extract)
        EXTRACT=1 job "extract" \
          korvan "$bench_bin" extract "$archive" . -- \
          "bsdtar -xf" bsdtar -xf "$archive" -- \
          "unzip -q" unzip -q "$archive" -- \
          "7zz x" 7zz x -y -bd "$archive"
        EXTRACT=1 phases extract "$archive" "$work/x" ;;
      test)
        job "test" \
          korvan "$bench_bin" test "$archive" -- \
          "7zz t" 7zz t -bd "$archive" -- \
          "unzip -tq" unzip -tq "$archive" -- \
          "bsdtar -xOf (to /dev/null)" bsdtar -xOf "$archive"
        phases test "$archive" ;;
      *) echo "unknown job: $one" >&2; exit 2 ;;
    esac
done
