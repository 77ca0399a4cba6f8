#!/usr/bin/env bash
# A folder of 100,000 files (names of mixed case and script) in the right
# pane beside the 1,000,000-entry archive of bench-browse.sh on the left: the
# time of re-reading the folder and the CPU time of a steady frame.
#
#   bench/bench-panes.sh
#
# KORVAN_BROWSE_DATA: where the archive and the folder are made (default
# build/bench-data, made once). KORVAN_BUILD: the build folder (default build).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="${KORVAN_BUILD:-$here/../build}"
data="${KORVAN_BROWSE_DATA:-$build/bench-data}"
[ -x "$build/korvan-panes-bench" ] || { echo "missing $build/korvan-panes-bench (build first)" >&2; exit 2; }
mkdir -p "$data"
[ -f "$data/root.zip" ] || "$build/korvan-frame-bench" make root "$data/root.zip"
[ -d "$data/folder-100k" ] || "$build/korvan-panes-bench" make "$data/folder-100k"
/usr/bin/time -f "process: %e s wall, peak resident %M KB" \
  "$build/korvan-panes-bench" run "$data/root.zip" "$data/folder-100k"
