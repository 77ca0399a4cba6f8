#!/usr/bin/env bash
# Deep folders benchmark: korvan-bench extract of one file DEPTH folders deep
# (default 3,000, a path of some 6,000 bytes) from a ZIP, a tar with a folder
# entry per level, its tar.gz and a 7z, best of three; bsdtar -xf on the same
# tar beside it. Each run writes into a fresh folder; removing it is not timed.
#
#   bench/bench-deep-tree.sh [DEPTH]
#
# KORVAN_BENCH: the korvan-bench binary.
# Goal: every format under 1 s at depth 3,000 (the cost linear in the depth).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
bench_bin="$(realpath "${KORVAN_BENCH:-$here/../build/korvan-bench}")"
depth="${1:-3000}"
[ -x "$bench_bin" ] || { echo "missing $bench_bin (build first)" >&2; exit 2; }
work="$(mktemp -d "${TMPDIR:-/tmp}/korvan-bench-deep.XXXXXX")"
trap 'rm -rf "$work"' EXIT

source "$here/timing.sh"

name="$(python3 -c "print('d/' * $depth + 'f.txt')")"
python3 - "$work" "$depth" <<'PY'
import io, sys, tarfile, zipfile
work, depth = sys.argv[1], int(sys.argv[2])
name = 'd/' * depth + 'f.txt'
data = b'at the bottom\n'
with zipfile.ZipFile(f'{work}/deep.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr(name, data)
with tarfile.open(f'{work}/deep.tar', 'w', format=tarfile.PAX_FORMAT) as t:
    for level in range(1, depth + 1):
        folder = tarfile.TarInfo('/'.join(['d'] * level))
        folder.type, folder.mode = tarfile.DIRTYPE, 0o755
        t.addfile(folder)
    file = tarfile.TarInfo(name)
    file.size = len(data)
    t.addfile(file, io.BytesIO(data))
PY
gzip -k -6 "$work/deep.tar"
printf 'at the bottom\n' | 7zz a -bd "-si$name" "$work/deep.7z" >/dev/null

# Seconds of the fastest of three runs writing into a fresh $work/x.
extract_time() {
  local times=()
  for _ in 1 2 3; do
    rm -rf "$work/x" && mkdir "$work/x"
    times+=("$(cd "$work/x" && best_of 1 "$@")")
  done
  local IFS=,
  python3 -c "print(min([${times[*]}]))"
}

echo "one file $depth folders deep"
for archive in deep.zip deep.tar deep.tar.gz deep.7z; do
  seconds="$(extract_time "$bench_bin" extract "$work/$archive" .)"
  report "korvan $archive" "$seconds" "$seconds"
done
if command -v bsdtar >/dev/null; then
  korvan="$(extract_time "$bench_bin" extract "$work/deep.tar" .)"
  report "bsdtar -xf deep.tar" "$(extract_time bsdtar -xf "$work/deep.tar")" "$korvan"
fi
