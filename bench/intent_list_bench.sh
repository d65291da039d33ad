#!/usr/bin/env bash
# Whole-process timings of `tavrel intent list` over an app database of 100,000 taps of the
# trigger key (made by the store's migrations, the taps written in one statement), beside
# the same read as a bare statement in the system's sqlite3 shell. Prints the median of N
# runs of each, in milliseconds, for the default 30 newest taps and for all of them.
#
#   bench/intent_list_bench.sh [build-dir] [runs]
set -euo pipefail
build="${1:-build/release}"
runs="${2:-15}"
tavrel="$build/cli/tavrel"
dir="${TAVREL_BENCH_DIR:-/tmp/tavrel-bench}/intent-100k"
db="$dir/tavrel.sqlite"
if [ ! -f "$db" ]; then
  mkdir -p "$dir"
  "$build/tests/tavrel-test-sample-support-dir" "$dir" >/dev/null
  sqlite3 "$db" <<'SQL'
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000)
INSERT INTO invocations (at, gesture, app_bundle_id, register, field_chars, selection_chars,
                         prior, act, source, proposed, confidence, model, latency_ms,
                         outcome, total_ms, correction)
SELECT 1790000000000 + i * 37000, 'double_option',
       CASE i % 5 WHEN 0 THEN 'com.apple.mail' WHEN 1 THEN 'com.tinyspeck.slackmacgap'
                  WHEN 2 THEN 'com.apple.Safari' WHEN 3 THEN 'com.microsoft.VSCode'
                  ELSE 'com.apple.TextEdit' END,
       CASE i % 3 WHEN 0 THEN 'casual' WHEN 1 THEN 'chat' ELSE 'formal' END,
       (i * 7) % 2000, (i * 3) % 90,
       CASE i % 4 WHEN 0 THEN 'polish_field' WHEN 1 THEN 'rewrite_selection'
                  WHEN 2 THEN 'draft_from_empty' ELSE 'answer_question' END,
       CASE i % 6 WHEN 0 THEN 'rewrite_selection' WHEN 1 THEN 'polish_field'
                  WHEN 2 THEN 'follow_instruction' WHEN 3 THEN 'draft_from_empty'
                  WHEN 4 THEN 'answer_question' ELSE 'do_task' END,
       CASE WHEN i % 3 = 0 THEN 'rules' ELSE 'pell' END,
       CASE WHEN i % 3 = 0 THEN NULL ELSE 'rewrite_selection' END,
       CASE WHEN i % 3 = 0 THEN NULL ELSE (i % 100) / 100.0 END,
       CASE WHEN i % 3 = 0 THEN NULL ELSE 'fast' END,
       i % 900,
       CASE WHEN i % 4 = 0 THEN NULL ELSE 'written' END,
       CASE WHEN i % 4 = 0 THEN NULL ELSE 400 + i % 3000 END,
       CASE WHEN i % 10 = 0 THEN 'confirmed' WHEN i % 17 = 0 THEN 'do_task' ELSE NULL END
FROM n;
SQL
fi

median_ms() {
  local times=()
  for _ in $(seq "$runs"); do
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    times+=($(( (end - start) / 1000 )))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {m=a[int((NR+1)/2)]; printf "%.1f", m/1000}'
}

for limit in 30 100000; do
  t1=$(median_ms "$tavrel" --db "$db" intent list --limit "$limit")
  t2=$(median_ms sqlite3 "$db" "SELECT * FROM invocations ORDER BY at DESC, id DESC LIMIT $limit")
  echo "intent list --limit $limit: tavrel ${t1} ms, sqlite3 shell ${t2} ms"
done
