#!/usr/bin/env bash
# Runs two builds of engine_workload_bench (an earlier commit's and this one's)
# in turns on one pinned core, and prints each workload's best figures side by
# side. The machine may be shared with other work, so the script reads ratios:
# both programs meet the same load, since they alternate (the one that goes
# first changes from round to round), and each run's load (`uptime`) is kept.
#
# Usage: side_by_side.sh BEFORE_BENCH CURRENT_BENCH OUT_DIR [CORE [RUNS]]
#   CORE  the processor both run on (taskset -c), 5 unless given
#   RUNS  runs of each, 5 unless given
# Extra arguments for the benchmark programs come from BENCH_ARGS, for example
#   BENCH_ARGS=--benchmark_filter=W1 side_by_side.sh ...
# OUT_DIR receives each run's CSV output, the loads (load.txt) and the table
# (summary.txt).
set -euo pipefail

if [[ $# -lt 3 ]]; then
    sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2
    exit 2
fi
before=$1
current=$2
out=$3
core=${4:-5}
runs=${5:-5}
read -r -a extra <<< "${BENCH_ARGS:-}"
for program in "$before" "$current"; do
    [[ -x $program ]] || { echo "not a program: $program" >&2; exit 2; }
done
mkdir -p "$out"
: > "$out/load.txt"

run_one() {  # side program round
    echo "$1 run $3: $(uptime)" >> "$out/load.txt"
    taskset -c "$core" "$2" --benchmark_format=csv "${extra[@]}" \
        > "$out/$1-$3.csv" 2> "$out/$1-$3.err"
}

for ((round = 1; round <= runs; ++round)); do
    if ((round % 2 == 1)); then
        run_one before "$before" "$round"
        run_one current "$current" "$round"
    else
        run_one current "$current" "$round"
        run_one before "$before" "$round"
    fi
    echo "round $round of $runs done" >&2
done
echo "after: $(uptime)" >> "$out/load.txt"

# Per workload and side: the best run (the least time per voice-sample, and
# that run's real-time factor) and the median time per voice-sample, which a
# single lucky run cannot move.
awk -F, '
    function median(list, n,    i, j, v, sorted) {
        split(list, v, " ")
        for (i = 1; i <= n; ++i) sorted[i] = v[i] + 0
        for (i = 2; i <= n; ++i)
            for (j = i; j > 1 && sorted[j - 1] > sorted[j]; --j) {
                t = sorted[j]; sorted[j] = sorted[j - 1]; sorted[j - 1] = t
            }
        return n % 2 ? sorted[(n + 1) / 2] : (sorted[n / 2] + sorted[n / 2 + 1]) / 2
    }
    FNR == 1 {
        side = FILENAME; sub(/.*\//, "", side); sub(/-[0-9]+\.csv$/, "", side)
        for (i = 1; i <= NF; ++i) {
            column = $i; gsub(/"/, "", column)
            if (column == "ns_per_voice_sample") ns_at = i
            if (column == "realtime_factor") rt_at = i
        }
        next
    }
    $1 ~ /^"?BM_/ {
        name = $1; gsub(/"/, "", name); sub(/\/real_time$/, "", name)
        if (!(name in seen)) { seen[name] = 1; order[++count] = name }
        ns = $ns_at * 1e9; rt = $rt_at
        key = side SUBSEP name
        all[key] = all[key] " " ns; runs[key]++
        if (!(key in best_ns) || ns < best_ns[key]) { best_ns[key] = ns; best_rt[key] = rt }
    }
    END {
        printf "%-26s %9s %9s %7s %9s %9s %6s %9s %9s %7s\n", "workload", "before", "current",
               "time", "before", "current", "speed", "before", "current", "time"
        printf "%-26s %9s %9s %7s %9s %9s %6s %9s %9s %7s\n", "", "best ns", "best ns",
               "ratio", "x rt", "x rt", "", "median", "median", "ratio"
        for (i = 1; i <= count; ++i) {
            name = order[i]; b = "before" SUBSEP name; c = "current" SUBSEP name
            if (!(b in best_ns) || !(c in best_ns)) continue
            mb = median(all[b], runs[b]); mc = median(all[c], runs[c])
            printf "%-26s %9.3f %9.3f %7.3f %9.1f %9.1f %6.2f %9.3f %9.3f %7.3f\n", name,
                   best_ns[b], best_ns[c], best_ns[c] / best_ns[b], best_rt[b], best_rt[c],
                   best_rt[c] / best_rt[b], mb, mc, mc / mb
        }
    }
' "$out"/before-*.csv "$out"/current-*.csv | tee "$out/summary.txt"
echo "ns: nanoseconds per voice-sample; time ratio: current over before; x rt: the" \
     "real-time factor of the best run; speed: current best x rt over before's" | tee -a "$out/summary.txt"
cat "$out/load.txt" >> "$out/summary.txt"
