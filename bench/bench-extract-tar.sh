#!/usr/bin/env bash
# Tar extraction benchmark: korvan-bench extract against bsdtar -xf and GNU tar
# with its decompressor, on the same tar.gz and tar.zst, in one run.
#
#   bench/bench-extract-tar.sh [SOURCE_DIR]
#
# SOURCE_DIR: the tree to archive. Without it the corpus of bench/make-corpus
# is used when that exists, else a small seeded tree is generated here.
# KORVAN_BENCH: the korvan-bench binary (default build/korvan-bench).
# Goal: korvan within 10% of bsdtar (ratio <= 1.10).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
bench_bin="${KORVAN_BENCH:-$here/../build/korvan-bench}"
work="$(mktemp -d "${TMPDIR:-/tmp}/korvan-bench-tar.XXXXXX")"
trap 'rm -rf "$work"' EXIT

for tool in bsdtar tar gzip zstd python3; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 2; }
done
[ -x "$bench_bin" ] || { echo "missing $bench_bin (build first)" >&2; exit 2; }

small_tree() {
  # 2,000 text-like files of 1-64 KiB and 4 files of 8 MiB, seeded.
  python3 - "$1" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(20261215)
words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(4000)]
def text(size):
    out = bytearray()
    while len(out) < size:
        out += rng.choice(words) + (b"\n" if rng.random() < 0.1 else b" ")
    return bytes(out[:size])
for i in range(2000):
    d = os.path.join(root, "d%02d" % (i % 40))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "f%04d.txt" % i), "wb") as f:
        f.write(text(rng.randint(1024, 64 * 1024)))
for i in range(4):
    with open(os.path.join(root, "big%d.bin" % i), "wb") as f:
        f.write(text(8 << 20) if i % 2 == 0 else rng.randbytes(8 << 20))
PY
}

source_dir="${1:-}"
if [ -z "$source_dir" ]; then
  source_dir="$work/src"
  mkdir -p "$source_dir"
  if [ -x "$here/make-corpus" ]; then
    "$here/make-corpus" "$source_dir"
  else
    small_tree "$source_dir"
  fi
fi

echo "source: $source_dir ($(du -sh "$source_dir" | cut -f1))"
tar -C "$source_dir" -cf "$work/corpus.tar" .
gzip -6 -c "$work/corpus.tar" > "$work/corpus.tar.gz"
zstd -q -3 -c "$work/corpus.tar" > "$work/corpus.tar.zst"
rm "$work/corpus.tar"

# Best of three wall-clock seconds of "$@" run with a fresh, empty $out.
best_time() {
  local best="" start end t
  for _ in 1 2 3; do
    rm -rf "$work/out"; mkdir "$work/out"
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    t=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')
    if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
  done
  rm -rf "$work/out"
  echo "$best"
}

printf '%-10s %10s %10s %10s %12s %12s\n' archive korvan bsdtar gnutar korvan/bsd korvan/gnu
for kind in gz zst; do
  archive="$work/corpus.tar.$kind"
  gnu_flag=$([ "$kind" = gz ] && echo "-z" || echo "--zstd")
  k=$(best_time "$bench_bin" extract "$archive" "$work/out")
  b=$(best_time bsdtar -xf "$archive" -C "$work/out")
  g=$(best_time tar "$gnu_flag" -xf "$archive" -C "$work/out")
  printf '%-10s %10.2f %10.2f %10.2f %12.2f %12.2f\n' "tar.$kind" "$k" "$b" "$g" \
    "$(awk -v k="$k" -v b="$b" 'BEGIN { print k / b }')" "$(awk -v k="$k" -v g="$g" 'BEGIN { print k / g }')"
done
