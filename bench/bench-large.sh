#!/usr/bin/env bash
# Large-entry benchmark on archives made by other tools, in one run, best of
# RUNS (default 3), elapsed seconds by /usr/bin/time; korvan's peak resident
# memory beside its time:
#   others.zip       extract: korvan, bsdtar -xf, unzip -q, 7zz x; test: korvan, 7zz t
#   big-text.zip     the same jobs on one 1 GiB text entry (zip -6)
#   big-text.tar.gz  extract: korvan, bsdtar -xf, tar -xzf, pigz -dc | tar -x
#
#   bench/bench-large.sh [JOB...]      JOB: others big tgz (default all three)
#
# KORVAN_LARGE_CORPUS: the corpus of bench/make-large-corpus (default
# /tmp/korvan-large; made at full size when missing). KORVAN_BENCH: the
# korvan-bench binary. Each extraction writes into a fresh, synced folder.
# Goals on 8 cores: others.zip extract x6 the fastest tool, test x8 7zz t;
# big-text.zip extract and test x4 the fastest tool; big-text.tar.gz faster
# than the fastest tool.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
bench_bin="$(realpath "${KORVAN_BENCH:-$here/../build/korvan-bench}")"
corpus="${KORVAN_LARGE_CORPUS:-/tmp/korvan-large}"
runs="${RUNS:-3}"
[ -x "$bench_bin" ] || { echo "missing $bench_bin (build first)" >&2; exit 2; }
[ -f "$corpus/big-text.tar.gz" ] || "$here/make-large-corpus" --out "$corpus"
work="$(mktemp -d "${TMPDIR:-/tmp}/korvan-bench-large.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# "seconds peak-KiB" of the fastest of $runs runs; with EXTRACT=1 each run
# starts in a fresh, synced $work/x.
timed() {
  local best="" best_rss=0
  for _ in $(seq "$runs"); do
    if [ "${EXTRACT:-0}" = 1 ]; then rm -rf "$work/x" && mkdir "$work/x" && sync; fi
    local line
    line=$(cd "$work/x" 2>/dev/null || cd "$work"; /usr/bin/time -f "%e %M" "$@" 2>&1 >/dev/null | tail -1)
    local t=${line% *} rss=${line#* }
    if [ -z "$best" ] || python3 -c "import sys; sys.exit(0 if $t < $best else 1)"; then best=$t; best_rss=$rss; fi
  done
  echo "$best $best_rss"
}

row() {  # name, "seconds rss", korvan seconds
  local t=${2% *} rss=${2#* }
  python3 -c "print(f'{\"$1\":<26} {$t:7.2f} s  x{$t/$3:5.2f}  {$rss/1024:7.0f} MiB')"
}

# Prints the rows of one job; the first command is korvan's.
job() {
  local title="$1"; shift
  echo "-- $title"
  local names=() results=()
  while [ $# -gt 0 ]; do
    local name="$1"; shift
    local cmd=()
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do cmd+=("$1"); shift; done
    [ $# -gt 0 ] && shift
    names+=("$name")
    results+=("$(timed "${cmd[@]}")")
  done
  local korvan=${results[0]% *} fastest=""
  for i in "${!names[@]}"; do
    row "${names[$i]}" "${results[$i]}" "$korvan"
    if [ "$i" -gt 0 ]; then
      local t=${results[$i]% *}
      fastest=$(python3 -c "print(min($t, ${fastest:-$t}))")
    fi
  done
  python3 -c "print(f'korvan against the fastest tool: x{$fastest/$korvan:.2f}')"
}

zip_jobs() {
  local archive="$1"
  EXTRACT=1 job "extract $(basename "$archive")" \
    "korvan-bench extract" "$bench_bin" extract "$archive" . -- \
    "bsdtar -xf" bsdtar -xf "$archive" -- \
    "unzip -q" unzip -q "$archive" -- \
    "7zz x" 7zz x -y -bd "$archive"
  job "test $(basename "$archive")" \
    "korvan-bench test" "$bench_bin" test "$archive" -- \
    "7zz t" 7zz t -bd "$archive" -- \
    "unzip -tq" unzip -tq "$archive"
}

for name in "${@:-others big tgz}"; do
  for one in $name; do
    case "$one" in
      others) zip_jobs "$(realpath "$corpus/others.zip")" ;;
      big) zip_jobs "$(realpath "$corpus/big-text.zip")" ;;
      tgz)
        archive="$(realpath "$corpus/big-text.tar.gz")"
        EXTRACT=1 job "extract big-text.tar.gz" \
          "korvan-bench extract" "$bench_bin" extract "$archive" . -- \
          "bsdtar -xf" bsdtar -xf "$archive" -- \
          "tar -xzf" tar -xzf "$archive" -- \
          "pigz -dc | tar -x" sh -c "pigz -dc '$archive' | tar -x" ;;
      *) echo "unknown job $one" >&2; exit 2 ;;
    esac
  done
done
