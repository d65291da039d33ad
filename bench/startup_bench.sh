#!/usr/bin/env bash
# Whole-process start-up of `tavrel`: `--help`, `sessions`, `dump-recent`, `show` and a search
# with no match, each on the sample support folder (tavrel-test-sample-support-dir), beside
# the smallest query in the system's sqlite3 shell (`sqlite3 F 'select 1'` on the same
# database) and beside `true`, the cost of starting any process at all.
#
# The three commands run in turn, one run of each per round, so that a change in the
# machine's speed hits all three alike; each line gives the median wall time of each in
# milliseconds and the median of the per-round ratios.
#
#   bench/startup_bench.sh [build-dir] [runs]
#
# The build folder needs the targets tavrel and tavrel-test-sample-support-dir.
set -euo pipefail
build="${1:-build/release}"
runs="${2:-31}"
tavrel="$build/cli/tavrel"
sample="$build/tests/tavrel-test-sample-support-dir"
for program in "$tavrel" "$sample"; do
  if [ ! -x "$program" ]; then
    echo "startup_bench: $program is missing; build tavrel and tavrel-test-sample-support-dir" >&2
    exit 1
  fi
done
if ! command -v sqlite3 >/dev/null; then
  echo "startup_bench: the sqlite3 shell is missing" >&2
  exit 1
fi

work="$(mktemp -d /tmp/tavrel-startup-bench-XXXXXX)"
trap 'rm -rf "$work"' EXIT
"$sample" "$work/support" >/dev/null
export TAVREL_SUPPORT_DIR="$work/support"
db="$work/support/tavrel.sqlite"
# The program, not the shell's built-in.
true_program="$(type -P true)"

# Microseconds one run of the command takes, output thrown away. $EPOCHREALTIME is read by
# the shell itself, so no extra process is timed.
run_us() {
  local start end
  start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1 || true
  end=$EPOCHREALTIME
  echo $((10#${end//[.,]/} - 10#${start//[.,]/}))
}

median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

report() {
  local label="$1"
  shift
  local a=() b=() c=() ratio_b=() ratio_c=()
  # One warm-up round fills the page cache.
  "$@" >/dev/null 2>&1 || true
  sqlite3 "$db" 'select 1' >/dev/null
  "$true_program"
  for _ in $(seq "$runs"); do
    local ta tb tc
    ta=$(run_us "$@")
    tb=$(run_us sqlite3 "$db" 'select 1')
    tc=$(run_us "$true_program")
    a+=("$ta")
    b+=("$tb")
    c+=("$tc")
    ratio_b+=("$(awk -v x="$ta" -v y="$tb" 'BEGIN {printf "%.4f", x / y}')")
    ratio_c+=("$(awk -v x="$ta" -v y="$tc" 'BEGIN {printf "%.4f", x / y}')")
  done
  local ma mb mc rb rc
  ma=$(printf '%s\n' "${a[@]}" | median)
  mb=$(printf '%s\n' "${b[@]}" | median)
  mc=$(printf '%s\n' "${c[@]}" | median)
  rb=$(printf '%s\n' "${ratio_b[@]}" | median)
  rc=$(printf '%s\n' "${ratio_c[@]}" | median)
  awk -v l="$label" -v a="$ma" -v b="$mb" -v c="$mc" -v rb="$rb" -v rc="$rc" 'BEGIN {
    printf "%-22s %7.2f ms   sqlite3 select 1 %6.2f ms (x%.2f)   true %5.2f ms (x%.2f)\n",
           l, a / 1000, b / 1000, rb, c / 1000, rc
  }'
}

echo "$(nproc) cores, $runs rounds, sample folder $TAVREL_SUPPORT_DIR"
report "tavrel --help" "$tavrel" --help
report "tavrel sessions" "$tavrel" sessions
report "tavrel dump-recent" "$tavrel" dump-recent
report "tavrel show 1" "$tavrel" show 1
report "tavrel search (none)" "$tavrel" search zzzqqqxv
