#!/usr/bin/env bash
# Large-entry benchmark on archives made by other tools, in one run: the tools
# take turns run after run (RUNS rounds, default 3), and each line gives the
# median and fastest elapsed seconds, CPU seconds, peak resident size, the
# ratio of the tool's median to korvan's and the load (bench/timing.sh):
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

source "$here/timing.sh"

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
