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

# Alternating rounds (bench-mixed-zip.sh, bench-busy.sh). The caller sets
# $work (a scratch folder) and $runs (rounds).

# "LOAD RUNNABLE": the one-minute load average and the tasks runnable at this
# moment, from /proc/loadavg.
load_now() {
  awk '{ split($4, r, "/"); print $1, r[1] }' /proc/loadavg
}

# Processor time the hypervisor has taken from this machine's processors so
# far (all of them, in clock ticks, from /proc/stat): on a shared host, what
# other machines took during a run slows it as a local load would.
steal_ticks() {
  awk '/^cpu / { print $9 }' /proc/stat
}

# Appends "elapsed cpu peak-KiB load runnable stolen" of one run of tool K to
# $work/K.times: the load taken just before the run, and the processor
# seconds stolen by the host during it; with EXTRACT=1 the run starts in a
# fresh, synced $work/x.
time_one() {
  local k="$1"; shift
  if [ "${EXTRACT:-0}" = 1 ]; then rm -rf "$work/x" && mkdir "$work/x" && sync; fi
  local load; load=$(load_now)
  # Elapsed to the microsecond from the shell's clock (time gives hundredths,
  # too coarse for a listing of 40 ms); CPU and peak from /usr/bin/time.
  local stolen; stolen=$(steal_ticks)
  local began=$EPOCHREALTIME
  (cd "$work/x" 2>/dev/null || cd "$work"
   /usr/bin/time -f "%U %S %M" -o "$work/last" "$@" >/dev/null 2>&1) || { echo "failed: $*" >&2; exit 1; }
  local ended=$EPOCHREALTIME
  stolen=$(( $(steal_ticks) - stolen ))
  awk -v load="$load" -v began="$began" -v ended="$ended" -v stolen="$stolen" -v hz="$(getconf CLK_TCK)" \
    '{printf "%.6f %s %s %s %.2f\n", ended - began, $1 + $2, $3, load, stolen / hz}' "$work/last" >>"$work/$k.times"
}

# Prints one line per tool (the first is korvan's): median and fastest
# elapsed, median CPU, peak, the ratio to korvan's median, the median load
# and runnable tasks over its runs, and the median of processor seconds the
# host stole during each run.
summary() {
  python3 - "$work" "$@" <<'PY'
import statistics, sys
work, names = sys.argv[1], sys.argv[2:]
rows = {}
for k, name in enumerate(names):
    runs = [tuple(map(float, line.split())) for line in open(f"{work}/{k}.times")]
    rows[name] = (statistics.median(r[0] for r in runs), min(r[0] for r in runs),
                  statistics.median(r[1] for r in runs), max(r[2] for r in runs) / 1024,
                  statistics.median(r[3] for r in runs), statistics.median(r[4] for r in runs),
                  statistics.median(r[5] for r in runs))
korvan = rows[names[0]][0]
print(f"{'':<28} {'median':>8} {'fastest':>8} {'cpu':>8} {'peak':>9}   {'ratio':>6}   load (runnable)   stolen")
for name in names:
    median, fastest, cpu, peak, load, runnable, stolen = rows[name]
    print(f"{name:<28} {median:7.3f}s {fastest:7.3f}s {cpu:7.2f}s {peak:6.0f} MiB   x{median / korvan:5.2f}"
          f"   {load:5.2f} ({runnable:.0f})   {stolen:5.2f}s")
peers = [rows[n][0] for n in names[1:]]
print(f"speed-up against the fastest tool (medians): x{min(peers) / korvan:.2f}")
PY
}

# job TITLE NAME CMD... -- NAME CMD... : $runs rounds, the tools taking turns
# in each, then the summary.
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

# One korvan-bench run with its phases printed (wall and CPU seconds, cores
# busy); $bench_bin is the binary. With EXTRACT=1 it runs in a fresh $work/x.
phases() {
  echo "-- korvan phases: $*"
  if [ "${EXTRACT:-0}" = 1 ]; then rm -rf "$work/x" && mkdir "$work/x" && sync; fi
  KORVAN_BENCH_PHASES=1 "$bench_bin" "$@" 2>&1 >/dev/null | sed 's/^phase /  /'
}
