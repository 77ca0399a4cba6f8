#!/usr/bin/env bash
# Compression benchmark: korvan-bench compress (deflate level 6, and zstd at
# its default) against Info-ZIP zip -r -6 and 7zz a -tzip -mx=5 -mmt=on on the
# same folder, in one run. Prints seconds, archive sizes, peak resident memory
# and the ratios the goals are stated in.
#
#   bench/bench-compress.sh [--build DIR] [--work DIR] [--size-mib N] [--big] [SOURCE]
#
# Without SOURCE a mixed corpus (text, source-like files, incompressible
# media, large logs) of about --size-mib MiB is generated under the work
# folder; --big also compresses a 4 GiB folder with korvan-bench alone, to
# check that peak memory stays under 1 GiB.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="$here/build"
work="${TMPDIR:-/tmp}/korvan-bench-compress"
size_mib=1024
big=0
source=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --size-mib) size_mib="$2"; shift 2 ;;
    --big) big=1; shift ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) source="$1"; shift ;;
  esac
done

bench="$build/korvan-bench"
[ -x "$bench" ] || { echo "build korvan-bench first ($bench)" >&2; exit 2; }
mkdir -p "$work"

# A mixed corpus: a third small text files, a third incompressible media,
# a third large compressible logs. Text is drawn from a word pool so that it
# compresses about as well as prose.
make_corpus() {
  local dir="$1" mib="$2"
  [ -f "$dir/.complete-$mib" ] && return
  rm -rf "$dir"
  python3 - "$dir" "$mib" <<'PY'
import os, random, sys
root, mib = sys.argv[1], int(sys.argv[2])
rng = random.Random(42)
words = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 10))) for _ in range(5000)]
pool = " ".join(rng.choices(words, weights=[1 / (i + 1) for i in range(5000)], k=6_000_000)).encode()
def text(n):
    start = rng.randrange(0, len(pool) - n) if n < len(pool) else 0
    return (pool[start:start + n] if n < len(pool) else (pool * (n // len(pool) + 1))[:n])
third = mib * 1024 * 1024 // 3
done = 0; i = 0
while done < third:
    n = rng.randint(1_000, 200_000)
    path = os.path.join(root, "docs", f"d{i // 500}", f"note{i}.txt")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    open(path, "wb").write(text(n)); done += n; i += 1
done = 0; i = 0
while done < third:
    n = rng.randint(500_000, 12_000_000)
    path = os.path.join(root, "media", f"photo{i}.jpg")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    open(path, "wb").write(os.urandom(n)); done += n; i += 1
done = 0; i = 0
while done < third:
    n = rng.randint(20_000_000, 80_000_000)
    path = os.path.join(root, "logs", f"server{i}.log")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        left = n
        while left > 0:
            piece = min(left, 4_000_000); f.write(text(piece)); left -= piece
    done += n; i += 1
PY
  touch "$dir/.complete-$mib"
}

# Runs a command under /usr/bin/time; sets secs and rss_mib.
measure() {
  local log="$work/time.log"
  rm -f "$log"
  /usr/bin/time -v -o "$log" "$@" >/dev/null 2>"$work/stderr.log" || { cat "$work/stderr.log" >&2; return 1; }
  secs=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s }' "$log")
  rss_mib=$(awk -F': ' '/Maximum resident set size/ { printf "%.0f", $2 / 1024 }' "$log")
}

report() {  # label seconds bytes rss
  printf "%-34s %9.2f s %12.1f MiB %8s MiB peak\n" "$1" "$2" "$(echo "$3 / 1048576" | bc -l)" "$4"
}

if [ -z "$source" ]; then
  source="$work/corpus"
  make_corpus "$source" "$size_mib"
fi
src_parent="$(cd "$(dirname "$source")" && pwd)"
src_name="$(basename "$source")"
in_bytes=$(du -sb --exclude='.complete-*' "$source" | cut -f1)
echo "corpus: $source ($(echo "$in_bytes / 1048576" | bc) MiB), $(nproc) cores"
# Every tool reads the corpus from the page cache, the first one included.
find "$source" -type f -exec cat {} + >/dev/null
sync

out="$work/out"
rm -rf "$out"; mkdir -p "$out"

measure "$bench" compress "$out/korvan-deflate.zip" "$source" --method deflate --level 6
k_secs=$secs; k_rss=$rss_mib; k_size=$(stat -c %s "$out/korvan-deflate.zip")
report "korvan-bench deflate -6" "$k_secs" "$k_size" "$k_rss"

measure "$bench" compress "$out/korvan-zstd.zip" "$source" --method zstd
z_secs=$secs; z_rss=$rss_mib; z_size=$(stat -c %s "$out/korvan-zstd.zip")
report "korvan-bench zstd (level 3)" "$z_secs" "$z_size" "$z_rss"

pushd "$src_parent" >/dev/null
measure 7zz a -tzip -mx=5 -mmt=on "$out/7zz.zip" "$src_name"
s_secs=$secs; s_rss=$rss_mib; s_size=$(stat -c %s "$out/7zz.zip")
report "7zz a -tzip -mx=5 -mmt=on" "$s_secs" "$s_size" "$s_rss"

measure zip -q -r -6 "$out/zip.zip" "$src_name"
popd >/dev/null
i_secs=$secs; i_rss=$rss_mib; i_size=$(stat -c %s "$out/zip.zip")
report "zip -r -6" "$i_secs" "$i_size" "$i_rss"

echo
printf "speed vs 7zz -mx=5:  %6.2fx  (goal >= 5x)\n" "$(echo "$s_secs / $k_secs" | bc -l)"
printf "size vs 7zz -mx=5:   %+6.2f%% (goal <= +2%%)\n" "$(echo "($k_size / $s_size - 1) * 100" | bc -l)"
printf "speed vs zip -r -6:  %6.2fx  (goal >= 10x)\n" "$(echo "$i_secs / $k_secs" | bc -l)"
printf "size vs zip -r -6:   %+6.2f%%\n" "$(echo "($k_size / $i_size - 1) * 100" | bc -l)"
printf "zstd speed vs 7zz:   %6.2fx, size %+6.2f%%\n" "$(echo "$s_secs / $z_secs" | bc -l)" \
  "$(echo "($z_size / $s_size - 1) * 100" | bc -l)"

"$bench" test "$out/korvan-deflate.zip" | head -1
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
    measure "$bench" compress "$out/big-$method.zip" "$bigdir" --method "$method"
    report "4 GiB folder, $method" "$secs" "$(stat -c %s "$out/big-$method.zip")" "$rss_mib"
    rm -f "$out/big-$method.zip"
  done
  rm -rf "$out"
fi
