#!/usr/bin/env bash
# Browsing a million entries: headless frames of the real frame driver over
# archives of 1,000,000 entries in three shapes (all files at the root; the
# files spread over 10,000 folders, root and one folder shown; the search for
# a one-letter query and its narrowing), then the window's peak resident size
# with the spread archive open, under Xvfb when it is installed.
#
#   bench/bench-browse.sh
#
# KORVAN_BROWSE_DATA: where the two archives are made (default build/bench-data,
# made once, about 240 MB). KORVAN_BUILD: the build folder (default build).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="${KORVAN_BUILD:-$here/../build}"
data="${KORVAN_BROWSE_DATA:-$build/bench-data}"
bench_bin="$build/korvan-frame-bench"
[ -x "$bench_bin" ] || { echo "missing $bench_bin (build first)" >&2; exit 2; }
mkdir -p "$data"
for shape in root folders; do
  [ -f "$data/$shape.zip" ] || "$bench_bin" make "$shape" "$data/$shape.zip"
done

run_shape() {
  echo "== $1 ($2)"
  /usr/bin/time -f "process: %e s wall, peak resident %M KB" "$bench_bin" run "$1" "$data/$2.zip"
}
run_shape root root
run_shape folders folders
run_shape search folders

# The window itself: started on the spread archive, left to list and draw
# for 20 s, then asked to end; /usr/bin/time reports its peak.
if command -v Xvfb >/dev/null && [ -x "$build/korvan" ]; then
  display=":$((100 + RANDOM % 800))"
  Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
  sleep 1
  echo "== window with $data/folders.zip open"
  DISPLAY="$display" /usr/bin/time -f "window: peak resident %M KB" \
    timeout -s TERM 20 "$build/korvan" "$data/folders.zip" >/dev/null 2>"$data/window.err" || true
  grep "peak resident" "$data/window.err" || cat "$data/window.err"
fi
