#!/usr/bin/env bash
# The mixed ZIP of bench-mixed-zip.sh on a busy machine: one CPU-bound
# process per core (sh -c 'while :; do :; done', normal priority) runs
# beside every tool, started before the first round and ended by this script
# on exit, error or interrupt.
#   extract  korvan-bench extract against bsdtar -xf
#   test     korvan-bench test against 7zz t
# The tools take turns run after run (RUNS rounds, default 5); each line
# gives the median and fastest elapsed seconds, CPU seconds, peak resident
# size, the ratio of the tool's median to korvan's, and the load beside them:
# the median one-minute load average and tasks runnable before each run
# (bench/timing.sh). Then one korvan run of each job under the same load
# prints its phases.
#
#   bench/bench-busy.sh [extract] [test]      (default both)
#
# KORVAN_MIXED_CORPUS: the corpus folder (default /tmp/korvan-corpus-zipr, made
# by bench/make-corpus --scale 0.25 --zip zip when missing). KORVAN_BENCH: the
# korvan-bench binary. KORVAN_BUSY_SPINNERS: the CPU-bound processes (default
# one per core). KORVAN_BUSY_SETTLE: seconds the spinners run before the first
# round, so the load average has risen (default 30).
# Goals on 8 cores under that load: extract x4 bsdtar, test x5 7zz t.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
bench_bin="$(realpath "${KORVAN_BENCH:-$here/../build/korvan-bench}")"
corpus="${KORVAN_MIXED_CORPUS:-/tmp/korvan-corpus-zipr}"
runs="${RUNS:-5}"
spinners="${KORVAN_BUSY_SPINNERS:-$(nproc)}"
settle="${KORVAN_BUSY_SETTLE:-30}"
[ -x "$bench_bin" ] || { echo "missing $bench_bin (build first)" >&2; exit 2; }
[ -f "$corpus/mixed.zip" ] || "$here/make-corpus" --out "$corpus" --scale 0.25 --zip zip
archive="$(realpath "$corpus/mixed.zip")"
work="$(mktemp -d "${TMPDIR:-/tmp}/korvan-bench-busy.XXXXXX")"

# Only the processes started here are ended, by their ids.
spinner_pids=()
stop_spinners() {
  [ ${#spinner_pids[@]} -gt 0 ] && kill "${spinner_pids[@]}" 2>/dev/null || true
  [ ${#spinner_pids[@]} -gt 0 ] && wait "${spinner_pids[@]}" 2>/dev/null || true
  spinner_pids=()
}
trap 'stop_spinners; rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

source "$here/timing.sh"

for _ in $(seq "$spinners"); do
  sh -c 'while :; do :; done' &
  spinner_pids+=($!)
done
echo "== $archive ($(du -h "$archive" | cut -f1); $(unzip -Z1 "$archive" | wc -l) entries; $(nproc) cores)"
echo "   $spinners CPU-bound processes beside each run; settling ${settle}s (load $(load_now | cut -d' ' -f1))"
sleep "$settle" &  # waited for in the background, so a signal ends the wait at once
wait $!

jobs=("$@")
[ ${#jobs[@]} -gt 0 ] || jobs=(extract test)
for one in "${jobs[@]}"; do
    case "$one" in
      extract)
        EXTRACT=1 job "extract, busy" \
          korvan "$bench_bin" extract "$archive" . -- \
          "bsdtar -xf" bsdtar -xf "$archive"
        EXTRACT=1 phases extract "$archive" "$work/x" ;;
      test)
        job "test, busy" \
          korvan "$bench_bin" test "$archive" -- \
          "7zz t" 7zz t -bd "$archive"
        phases test "$archive" ;;
      *) echo "unknown job: $one" >&2; exit 2 ;;
    esac
done
