#!/usr/bin/env bash
# ZIP extraction benchmark: korvan-bench extract against unzip -q, 7zz x and
# bsdtar -xf on the corpus's mixed.zip and tiny.zip, in one run; best of three.
# Each run writes into a fresh folder; removing it is not timed.
#
#   bench/bench-extract-zip.sh
#
# KORVAN_CORPUS: the corpus folder of bench/make-corpus (default /tmp/korvan-corpus;
# made at full size when missing). KORVAN_BENCH: the korvan-bench binary.
# Goals on 8 cores: x6 against the fastest tool on mixed.zip, x3 on tiny.zip.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
bench_bin="$(realpath "${KORVAN_BENCH:-$here/../build/korvan-bench}")"
corpus="${KORVAN_CORPUS:-/tmp/korvan-corpus}"
[ -x "$bench_bin" ] || { echo "missing $bench_bin (build first)" >&2; exit 2; }
[ -f "$corpus/mixed.zip" ] || "$here/make-corpus" --out "$corpus"
work="$(mktemp -d "${TMPDIR:-/tmp}/korvan-bench-zip.XXXXXX")"
trap 'rm -rf "$work"' EXIT

source "$here/timing.sh"

# Best of three runs of an extractor that writes into the current folder $work/x.
extract_time() {
  local best=""
  for _ in 1 2 3; do
    rm -rf "$work/x" && mkdir "$work/x" && sync
    local t
    t=$(cd "$work/x" && best_of 1 "$@")
    best=$(python3 -c "b='$best'; print(min($t, float(b)) if b else $t)")
  done
  echo "$best"
}

for name in mixed tiny; do
  archive="$(realpath "$corpus/$name.zip")"
  echo "== $name.zip ($(du -h "$archive" | cut -f1), scale $(cat "$corpus/scale" 2>/dev/null || echo 1))"
  korvan=$(extract_time "$bench_bin" extract "$archive" .)
  unzip_t=$(extract_time unzip -q "$archive")
  seven_t=$(extract_time 7zz x -y -bd "$archive")
  bsdtar_t=$(extract_time bsdtar -xf "$archive")
  report "korvan-bench extract" "$korvan" "$korvan"
  report "unzip -q" "$unzip_t" "$korvan"
  report "7zz x" "$seven_t" "$korvan"
  report "bsdtar -xf" "$bsdtar_t" "$korvan"
  fastest=$(python3 -c "print(min($unzip_t, $seven_t, $bsdtar_t))")
  python3 -c "print(f'speed-up against the fastest tool: x{$fastest/$korvan:.2f}')"
done
