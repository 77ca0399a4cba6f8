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
