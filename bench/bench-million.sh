#!/usr/bin/env bash
# Scale benchmark: time and peak memory (/usr/bin/time) of
#   list 100,000 entries    korvan-bench list against unzip -Z1
#   list 1,000,000 entries  korvan-bench list against unzip -Z1 and 7zz l
#   extract 1,000,000       korvan-bench extract against unzip -q and 7zz x
#   list 16,000,000 empty files of a 10 KB 7z  korvan-bench list against 7zz l
#   open 1,000,000 entries  a headless window (korvan-frame-bench): the listing
#                           job, the root's rows and steady frames
# Listings take turns with their peers (7 rounds for 100,000 entries, 3 for
# a million, 1 for the 7z), each line with its median, fastest, peak and the
# load beside it (bench/timing.sh); the other rows: peers run once each,
# korvan best of three. KORVAN_PEERS=0 skips the peers.
#
#   bench/bench-million.sh [ROW...]   rows: list100k list1m extract1m list7z open1m (default all)
#
# KORVAN_MILLION: the folder of bench/make-million-corpus (default
# /tmp/korvan-million; made when missing). KORVAN_BENCH: the korvan-bench binary;
# KORVAN_FRAME_BENCH: the korvan-frame-bench binary (built with the window).
# A row is one function below: add a function and name it in `rows`.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
bench_bin="$(realpath "${KORVAN_BENCH:-$here/../build/korvan-bench}")"
frame_bin="$(realpath -m "${KORVAN_FRAME_BENCH:-$here/../build/korvan-frame-bench}")"
corpus="${KORVAN_MILLION:-/tmp/korvan-million}"
peers="${KORVAN_PEERS:-1}"
[ -x "$bench_bin" ] || { echo "missing $bench_bin (build first)" >&2; exit 2; }
[ -f "$corpus/million.zip" ] || "$here/make-million-corpus" --out "$corpus"
work="$(mktemp -d "${TMPDIR:-/tmp}/korvan-bench-million.XXXXXX")"
trap 'rm -rf "$work"' EXIT

source "$here/timing.sh"

# "SECONDS PEAK_MB" of the fastest of N runs, each in a fresh, empty folder
# $work/x (removing it is not timed).
best_with_peak() {
  local runs="$1"; shift
  local best=""
  for _ in $(seq "$runs"); do
    rm -rf "$work/x" && mkdir "$work/x" && sync
    local got
    got=$(cd "$work/x" && time_and_peak "$@")
    best=$(python3 -c "a='$got'.split(); b='$best'.split(); print(' '.join(a if not b or float(a[0]) < float(b[0]) else b))")
  done
  echo "$best"
}

row() {  # name "SECONDS PEAK" korvan_seconds
  local stats=($2)
  report_peak "$1" "${stats[0]}" "${stats[1]}" "$3"
}

# A listing row: korvan and the peers given as "name|command" take turns
# for ROUNDS rounds (bench/timing.sh): medians, fastest, peak and load.
list_row() {
  local archive="$1" label="$2" rounds="$3"; shift 3
  echo "== list $archive ($(du -h "$archive" | cut -f1)$label)"
  local tools=(korvan "$bench_bin" list "$archive")
  if [ "$peers" != 0 ]; then
    for peer in "$@"; do
      local cmd=(${peer#*|})
      tools+=(-- "${peer%%|*}" "${cmd[@]}" "$archive")
    done
  fi
  runs="$rounds" job "list" "${tools[@]}"
}

list100k() { list_row "$corpus/entries-100k.zip" "" 7 "unzip -Z1|unzip -Z1"; }
list1m() { list_row "$corpus/million.zip" "" 3 "unzip -Z1|unzip -Z1" "7zz l|7zz l"; }
list7z() { list_row "$corpus/empty-16m.7z" ", 16,000,000 empty files" 1 "7zz l|7zz l"; }

extract1m() {
  local archive; archive="$(realpath "$corpus/million.zip")"
  echo "== extract $archive"
  local k; k=$(best_with_peak 3 "$bench_bin" extract "$archive" .)
  row "korvan-bench extract" "$k" "${k%% *}"
  [ "$peers" = 0 ] && return
  row "unzip -q" "$(best_with_peak 1 unzip -q "$archive")" "${k%% *}"
  row "7zz x" "$(best_with_peak 1 7zz x -y -bd "$archive")" "${k%% *}"
}

open1m() {
  local archive; archive="$(realpath "$corpus/million.zip")"
  echo "== open $archive in a headless window"
  [ -x "$frame_bin" ] || { echo "missing $frame_bin (build the window)"; return; }
  local k; k=$(best_with_peak 3 "$frame_bin" run root "$archive")
  row "korvan-frame-bench open" "$k" "${k%% *}"
}

rows=(list100k list1m extract1m list7z open1m)
[ $# -gt 0 ] && rows=("$@")
for r in "${rows[@]}"; do "$r"; done
