#!/usr/bin/env bash
# Compression benchmark: korvan-bench compress (deflate level 6, and zstd at
# its default) against 7zz a -tzip -mx=5 -mmt=on and Info-ZIP zip -r -6 on the
# same folder, in one run. Each command runs --runs times (a fresh output each
# time) and its fastest run counts. Prints seconds, archive sizes, peak
# resident memory and the ratios the goals are stated in, then the phases of
# one korvan run (KORVAN_BENCH_PHASES).
#
#   bench/bench-compress.sh [--build DIR] [--work DIR] [--scale S] [--runs N] [--big] [SOURCE]
#
# Without SOURCE the mixed tree of bench/make-corpus at --scale (default 0.25:
# 5,000 small text files, 50 medium ones, a large text file and a large random
# one, about 380 MiB) is made under the work folder once and reused; --big also
# compresses a 4 GiB folder with korvan-bench alone, to check that peak memory
# stays under 1 GiB.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="$here/build"
work="${TMPDIR:-/tmp}/korvan-bench-compress"
scale=0.25
runs=3
big=0
source=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --scale) scale="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --big) big=1; shift ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) source="$1"; shift ;;
  esac
done

bench="$build/korvan-bench"
[ -x "$bench" ] || { echo "build korvan-bench first ($bench)" >&2; exit 2; }
mkdir -p "$work"

# Runs a command --runs times under /usr/bin/time, removing OUTPUT before
# each run; sets secs (the fastest run), rss_mib (its peak) and size.
measure() {
  local output="$1"; shift
  local log="$work/time.log" best="" best_rss=""
  for _ in $(seq "$runs"); do
    rm -f "$output" "$log"
    /usr/bin/time -v -o "$log" "$@" >/dev/null 2>"$work/stderr.log" || { cat "$work/stderr.log" >&2; return 1; }
    local s r
    s=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s }' "$log")
    r=$(awk -F': ' '/Maximum resident set size/ { printf "%.0f", $2 / 1024 }' "$log")
    if [ -z "$best" ] || [ "$(echo "$s < $best" | bc -l)" = 1 ]; then best=$s; best_rss=$r; fi
  done
  secs=$best; rss_mib=$best_rss; size=$(stat -c %s "$output")
}

report() {  # label seconds bytes rss
  printf "%-34s %9.2f s %12.1f MiB %8s MiB peak\n" "$1" "$2" "$(echo "$3 / 1048576" | bc -l)" "$4"
}

if [ -z "$source" ]; then
  trees="$work/corpus-$scale"
  if [ ! -f "$trees/.complete" ]; then
    rm -rf "$trees"
    "$here/bench/make-corpus" "$trees" --scale "$scale" >/dev/null
    touch "$trees/.complete"
  fi
  source="$trees/mixed"
fi
src_parent="$(cd "$(dirname "$source")" && pwd)"
src_name="$(basename "$source")"
in_bytes=$(du -sb "$source" | cut -f1)
echo "corpus: $source ($(echo "$in_bytes / 1048576" | bc) MiB), $(nproc) cores"
# Every tool reads the corpus from the page cache, the first one included.
find "$source" -type f -exec cat {} + >/dev/null
sync

out="$work/out"
rm -rf "$out"; mkdir -p "$out"

measure "$out/korvan-deflate.zip" "$bench" compress "$out/korvan-deflate.zip" "$source" --method deflate --level 6
k_secs=$secs; k_rss=$rss_mib; k_size=$size
report "korvan-bench deflate -6" "$k_secs" "$k_size" "$k_rss"

measure "$out/korvan-zstd.zip" "$bench" compress "$out/korvan-zstd.zip" "$source" --method zstd
z_secs=$secs; z_rss=$rss_mib; z_size=$size
report "korvan-bench zstd (level 3)" "$z_secs" "$z_size" "$z_rss"

pushd "$src_parent" >/dev/null
measure "$out/7zz.zip" 7zz a -tzip -mx=5 -mmt=on "$out/7zz.zip" "$src_name"
s_secs=$secs; s_rss=$rss_mib; s_size=$size
report "7zz a -tzip -mx=5 -mmt=on" "$s_secs" "$s_size" "$s_rss"

measure "$out/zip.zip" zip -q -r -6 "$out/zip.zip" "$src_name"
popd >/dev/null
i_secs=$secs; i_rss=$rss_mib; i_size=$size
report "zip -r -6" "$i_secs" "$i_size" "$i_rss"

echo
printf "speed vs 7zz -mx=5:  %6.2fx  (goal >= 5x)\n" "$(echo "$s_secs / $k_secs" | bc -l)"
printf "size vs 7zz -mx=5:   %6.3fx  (goal <= 1.02x)\n" "$(echo "$k_size / $s_size" | bc -l)"
printf "speed vs zip -r -6:  %6.2fx  (goal >= 10x)\n" "$(echo "$i_secs / $k_secs" | bc -l)"
printf "size vs zip -r -6:   %+6.2f%%\n" "$(echo "($k_size / $i_size - 1) * 100" | bc -l)"
printf "zstd speed vs 7zz:   %6.2fx, size %+6.2f%%\n" "$(echo "$s_secs / $z_secs" | bc -l)" \
  "$(echo "($z_size / $s_size - 1) * 100" | bc -l)"

"$bench" test "$out/korvan-deflate.zip" | head -1
rm -f "$out/korvan-deflate.zip"
echo "korvan phases (deflate -6):"
KORVAN_BENCH_PHASES=1 "$bench" compress "$out/korvan-deflate.zip" "$source" --method deflate --level 6 2>&1 >/dev/null |
  sed 's/^phase /  /'
rm -rf "$out"

if [ "$big" = 1 ]; then
  bigdir="$work/big"
  if [ ! -f "$bigdir/.complete" ]; then
    rm -rf "$bigdir"; mkdir -p "$bigdir"
    # 4 GiB: half incompressible, half large compressible files.
    for i in 0 1 2 3 4 5 6 7; do head -c $((256 << 20)) /dev/urandom > "$bigdir/random$i.bin"; done
    python3 - "$bigdir" <<'PY'
import os, random, sys
rng = random.Random(1)
words = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 10))) for _ in range(5000)]
pool = " ".join(rng.choices(words, k=2_000_000)).encode()
for i in range(8):
    with open(os.path.join(sys.argv[1], f"text{i}.log"), "wb") as f:
        left = 256 << 20
        while left > 0:
            start = rng.randrange(0, len(pool) - 1_000_000)
            piece = pool[start:start + min(left, 1_000_000)]; f.write(piece); left -= len(piece)
PY
    touch "$bigdir/.complete"
  fi
  mkdir -p "$out"
  for method in deflate zstd store; do
    runs=1 measure "$out/big-$method.zip" "$bench" compress "$out/big-$method.zip" "$bigdir" --method "$method"
    report "4 GiB folder, $method" "$secs" "$size" "$rss_mib"
    rm -f "$out/big-$method.zip"
  done
  rm -rf "$out"
fi
