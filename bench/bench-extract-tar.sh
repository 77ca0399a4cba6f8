#!/usr/bin/env bash
# Tar extraction benchmark: korvan-bench extract against bsdtar -xf and GNU tar
# with its decompressor, on the same tar.gz and tar.zst, in one run; best of
# three. Each run writes into a fresh folder; removing it is not timed.
#
#   bench/bench-extract-tar.sh [TREE_DIR]
#
# Without TREE_DIR the corpus trees of bench/make-corpus (mixed, tiny) are used:
# KORVAN_CORPUS is their folder (default /tmp/korvan-corpus; made at full size
# when missing). The tar.gz and tar.zst of each tree are made once and kept
# there. With TREE_DIR that one tree is archived into a temporary folder.
# KORVAN_BENCH: the korvan-bench binary.
# Goal: korvan within 10% of bsdtar (the format is sequential).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
bench_bin="$(realpath "${KORVAN_BENCH:-$here/../build/korvan-bench}")"
corpus="${KORVAN_CORPUS:-/tmp/korvan-corpus}"
[ -x "$bench_bin" ] || { echo "missing $bench_bin (build first)" >&2; exit 2; }
work="$(mktemp -d "${TMPDIR:-/tmp}/korvan-bench-tar.XXXXXX")"
trap 'rm -rf "$work"' EXIT

source "$here/timing.sh"

# Seconds of the fastest of three runs of an extractor writing into the
# current folder, each into a fresh, synced $work/x.
extract_time() {
  local times=()
  for _ in 1 2 3; do
    rm -rf "$work/x" && mkdir "$work/x" && sync
    times+=("$(cd "$work/x" && best_of 1 "$@")")
  done
  local IFS=,
  python3 -c "print(min([${times[*]}]))"
}

# Makes ARCHIVE_BASE.tar.gz and ARCHIVE_BASE.tar.zst of TREE unless they exist.
make_archives() {
  local tree="$1" base="$2"
  [ -f "$base.tar.gz" ] || tar -C "$tree" -cf - . | gzip -6 > "$base.tar.gz"
  [ -f "$base.tar.zst" ] || tar -C "$tree" -cf - . | zstd -q -3 -T0 > "$base.tar.zst"
}

bench_archives() {
  local base="$1"
  for kind in gz zst; do
    local archive gnu_flag
    archive="$(realpath "$base.tar.$kind")"
    gnu_flag=$([ "$kind" = gz ] && echo "-z" || echo "--zstd")
    echo "== $(basename "$archive") ($(du -h "$archive" | cut -f1))"
    korvan=$(extract_time "$bench_bin" extract "$archive" .)
    bsdtar_t=$(extract_time bsdtar -xf "$archive")
    gnu_t=$(extract_time tar "$gnu_flag" -xf "$archive")
    report "korvan-bench extract" "$korvan" "$korvan"
    report "bsdtar -xf" "$bsdtar_t" "$korvan"
    report "tar $gnu_flag -xf" "$gnu_t" "$korvan"
    python3 -c "print(f'korvan against bsdtar: {$korvan/$bsdtar_t:.2f} of its time (goal <= 1.10)')"
  done
}

if [ $# -ge 1 ]; then
  make_archives "$1" "$work/tree"
  bench_archives "$work/tree"
else
  [ -d "$corpus/mixed" ] && [ -d "$corpus/tiny" ] || "$here/make-corpus" --out "$corpus"
  for name in mixed tiny; do
    make_archives "$corpus/$name" "$corpus/$name"
    bench_archives "$corpus/$name"
  done
fi
