# Timing helpers shared by the bench scripts (sourced, not run).

# Seconds of the fastest of N runs of a command, its output discarded.
best_of() {
  local runs="$1"; shift
  local best=""
  for _ in $(seq "$runs"); do
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    best=$(python3 -c "a=$end-$start; b='$best'; print(f'{min(a, float(b)) if b else a:.4f}')")
  done
  echo "$best"
}

# One line: name, seconds, and the ratio to korvan's time (how many times slower).
report() {
  python3 -c "print(f'{\"$1\":<22} {$2:8.3f} s   x{$2/$3:6.2f}')"
}

# "SECONDS PEAK_MB" of one run of a command (wall time and peak resident
# memory from /usr/bin/time), its output discarded.
time_and_peak() {
  local stats
  stats=$(mktemp)
  /usr/bin/time -f "%e %M" -o "$stats" "$@" >/dev/null 2>&1 || true
  awk '{ printf "%.3f %.0f\n", $1, $2 / 1024 }' "$stats"
  rm -f "$stats"
}

# One line: name, seconds, ratio to korvan's time and peak memory.
report_peak() {
  python3 -c "print(f'{\"$1\":<22} {$2:8.3f} s   x{$2/$4:6.2f}   {$3:6.0f} MB peak')"
}
