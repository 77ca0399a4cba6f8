#!/usr/bin/env bash
# Whole-archive extraction and test of a mixed ZIP made by Info-ZIP's zip -r
# (many small text files, a few medium ones, one large text and one large
# random file), against bsdtar, unzip and 7zz in one run:
#   extract  korvan-bench extract, bsdtar -xf, unzip -q, 7zz x
#   test     korvan-bench test, 7zz t, unzip -tq, bsdtar -xOf (to /dev/null)
# The tools take turns run after run (RUNS rounds, default 5) so a change of
# machine load touches them all; each line gives the median and the fastest
# elapsed seconds by /usr/bin/time, CPU seconds (user + system) and the peak
# resident size, and the ratio of the tool's median to korvan's. Every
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

# Appends "elapsed cpu peak-KiB" of one run of tool K to $work/K.times; with
# EXTRACT=1 the run starts in a fresh, synced $work/x.
time_one() {
  local k="$1"; shift
  if [ "${EXTRACT:-0}" = 1 ]; then rm -rf "$work/x" && mkdir "$work/x" && sync; fi
  (cd "$work/x" 2>/dev/null || cd "$work"
   /usr/bin/time -f "%e %U %S %M" -o "$work/last" "$@" >/dev/null 2>&1) || { echo "failed: $*" >&2; exit 1; }
  awk '{print $1, $2 + $3, $4}' "$work/last" >>"$work/$k.times"
}

# Prints one line per tool; the first tool is korvan's.
summary() {
  python3 - "$work" "$@" <<'EOF'
import statistics, sys
work, names = sys.argv[1], sys.argv[2:]
rows = {}
for k, name in enumerate(names):
    runs = [tuple(map(float, line.split())) for line in open(f"{work}/{k}.times")]
    rows[name] = (statistics.median(r[0] for r in runs), min(r[0] for r in runs),
                  statistics.median(r[1] for r in runs), max(r[2] for r in runs) / 1024)
korvan = rows[names[0]][0]
print(f"{'':<28} {'median':>8} {'fastest':>8} {'cpu':>8} {'peak':>9}   ratio")
for name in names:
    median, fastest, cpu, peak = rows[name]
    print(f"{name:<28} {median:7.3f}s {fastest:7.3f}s {cpu:7.2f}s {peak:6.0f} MiB   x{median / korvan:5.2f}")
peers = [rows[n][0] for n in names[1:]]
print(f"speed-up against the fastest tool (medians): x{min(peers) / korvan:.2f}")
EOF
}

# job TITLE NAME CMD... -- NAME CMD... : RUNS rounds in turn, then the summary.
job() {
  local title="$1"; shift
  local names=() cmds=()
  while [ $# -gt 0 ]; do
    local name="$1"; shift
    local cmd=()
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do cmd+=("$1"); shift; done
    [ $# -gt 0 ] && shift
    : >"$work/${#names[@]}.times"
    names+=("$name")
    cmds+=("$(printf '%q ' "${cmd[@]}")")
  done
  echo "-- $title ($runs rounds)"
  for _ in $(seq "$runs"); do
    for k in "${!names[@]}"; do eval "time_one $k ${cmds[$k]}"; done
  done
  summary "${names[@]}"
}

phases() {
  echo "-- korvan phases: $*"
  if [ "${EXTRACT:-0}" = 1 ]; then rm -rf "$work/x" && mkdir "$work/x" && sync; fi
  KORVAN_BENCH_PHASES=1 "$bench_bin" "$@" 2>&1 >/dev/null | sed 's/^phase /  /'
}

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
