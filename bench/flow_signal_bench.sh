#!/usr/bin/env bash
# `tavrel flow signal` from start to exit, with a hook payload on standard input, against the
# stand-in app socket (tavrel-test-stub-app-server), beside a minimal C program that makes the
# same socket call: it connects, writes the request line that tavrel sent (taken from the
# server's log) and reads the reply line. The two run in turn, one run of each per round; the
# line gives the p50 and p99 wall times of each in milliseconds and the median of the
# per-round ratios.
#
#   bench/flow_signal_bench.sh [build-dir] [runs]
#
# The build folder needs the targets tavrel and tavrel-test-stub-app-server; a C compiler (cc)
# builds the minimal program.
set -euo pipefail
build="${1:-build/release}"
runs="${2:-201}"
tavrel="$build/cli/tavrel"
server="$build/tests/tavrel-test-stub-app-server"
for program in "$tavrel" "$server"; do
  if [ ! -x "$program" ]; then
    echo "flow_signal_bench: $program is missing; build tavrel and tavrel-test-stub-app-server" >&2
    exit 1
  fi
done

work="$(mktemp -d /tmp/tavrel-signal-bench-XXXXXX)"
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/support"
export TAVREL_SUPPORT_DIR="$work/support"
socket="$work/support/tavrel.sock"

# The stand-in answers every request with a moved lane; its standard input stays open on a
# FIFO until the end.
mkfifo "$work/hold"
"$server" "$socket" ok --payload '{"note":"moved","applied":1,"lane_id":7,"waiting":0}' \
  --log "$work/requests.log" <"$work/hold" >"$work/server.out" 2>&1 &
server_pid=$!
exec 3>"$work/hold"
for _ in $(seq 100); do
  grep -q ready "$work/server.out" 2>/dev/null && break
  sleep 0.05
done

# A Stop hook's payload as an agent sends it.
payload='{"hook_event_name":"Stop","session_id":"7d2c1f0e-5a4b-4c3d-9e8f-0a1b2c3d4e5f","cwd":"/home/me/src/tavrel","transcript_path":"/home/me/.claude/projects/tavrel/7d2c1f0e.jsonl","stop_hook_active":false}'
printf '%s' "$payload" >"$work/payload.json"
"$tavrel" flow signal <"$work/payload.json" >/dev/null 2>&1
request="$(head -n 1 "$work/requests.log")"
if [ -z "$request" ]; then
  echo "flow_signal_bench: tavrel sent nothing to the stand-in" >&2
  exit 1
fi
printf '%s\n' "$request" >"$work/request.line"

cat >"$work/call.c" <<'EOF'
#include <fcntl.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
int main(int argc, char** argv) {
  char request[1 << 16];
  int file = open(argv[2], O_RDONLY);
  ssize_t size = read(file, request, sizeof request);
  close(file);
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  struct sockaddr_un address = {0};
  address.sun_family = AF_UNIX;
  strncpy(address.sun_path, argv[1], sizeof address.sun_path - 1);
  if (argc < 3 || size <= 0 || connect(s, (struct sockaddr*)&address, sizeof address) != 0) return 1;
  for (ssize_t sent = 0; sent < size;) {
    ssize_t n = write(s, request + sent, size - sent);
    if (n <= 0) return 1;
    sent += n;
  }
  char c;
  while (read(s, &c, 1) == 1 && c != '\n') {
  }
  return 0;
}
EOF
cc -O2 -o "$work/call" "$work/call.c"

run_us() {
  local start end
  start=$EPOCHREALTIME
  "$@" <"$work/payload.json" >/dev/null 2>&1 || true
  end=$EPOCHREALTIME
  echo $((10#${end//[.,]/} - 10#${start//[.,]/}))
}
quantile() { sort -g | awk -v q="$1" '{v[NR] = $1} END {i = int(q * NR + 0.999); if (i < 1) i = 1; print v[i]}'; }

a=() b=() ratio=()
for _ in $(seq "$runs"); do
  ta=$(run_us "$tavrel" flow signal)
  tb=$(run_us "$work/call" "$socket" "$work/request.line")
  a+=("$ta")
  b+=("$tb")
  ratio+=("$(awk -v x="$ta" -v y="$tb" 'BEGIN {printf "%.4f", x / y}')")
done
awk -v a50="$(printf '%s\n' "${a[@]}" | quantile 0.5)" \
    -v a99="$(printf '%s\n' "${a[@]}" | quantile 0.99)" \
    -v b50="$(printf '%s\n' "${b[@]}" | quantile 0.5)" \
    -v b99="$(printf '%s\n' "${b[@]}" | quantile 0.99)" \
    -v r="$(printf '%s\n' "${ratio[@]}" | quantile 0.5)" -v n="$runs" -v c="$(nproc)" 'BEGIN {
  printf "%d cores, %d rounds\n", c, n
  printf "tavrel flow signal   p50 %6.2f ms  p99 %6.2f ms\n", a50 / 1000, a99 / 1000
  printf "minimal socket call  p50 %6.2f ms  p99 %6.2f ms\n", b50 / 1000, b99 / 1000
  printf "median ratio per round x%.2f\n", r
}'
