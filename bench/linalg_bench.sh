#!/usr/bin/env bash
# Dense linear algebra through a kavlo script against numpy (Debian's
# python3-numpy), on random n = 2000 operands: X = A.solve(B) for one
# right-hand side against numpy.linalg.solve, and C = A * B of two n x n
# matrices against A @ B. Each figure is the ratio of kavlo's time to
# numpy's, which must stay at or below 1.2: the script layer adds nothing
# measurable to the library call.
#
# Both sides use the same OpenBLAS (numpy through the system BLAS and
# LAPACK, kavlo linked to it directly) and run with the same thread count:
# once single-threaded and once with LINALG_BENCH_THREADS threads
# (default 8). The operation alone is timed on each side (see
# bench/linalg_bench.lua and bench/linalg_bench.py), best of
# LINALG_BENCH_REPEATS repeats (default 3) in each of LINALG_BENCH_ROUNDS
# rounds (default 3); in every round the two sides take turns.
# LINALG_BENCH_BUILD names another release build directory to use.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$top/scripts/deps.sh"
build=${LINALG_BENCH_BUILD:-$top/build/release}
kavlo=$build/src/script/kavlo
if [ ! -x "$kavlo" ]; then
    kavlo_release "$build" kavlo
fi
python=/usr/bin/python3
"$python" -c 'import numpy' 2>/dev/null || kavlo_deps python3-numpy

export LINALG_BENCH_N=${LINALG_BENCH_N:-2000}
export LINALG_BENCH_REPEATS=${LINALG_BENCH_REPEATS:-3}
rounds=${LINALG_BENCH_ROUNDS:-3}
threads=${LINALG_BENCH_THREADS:-8}

side() {  # side kavlo|numpy: one timed process, prints its best seconds
    if [ "$1" = kavlo ]; then
        (cd "$top/bench" && "$kavlo" linalg_bench.lua </dev/null) | awk '$1 == "seconds" { print $2 }'
    else
        "$python" "$top/bench/linalg_bench.py" | awk '$1 == "seconds" { print $2 }'
    fi
}
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }

echo "n = $LINALG_BENCH_N; best of $LINALG_BENCH_REPEATS repeats in each of $rounds rounds"
for nthreads in 1 "$threads"; do
    export OPENBLAS_NUM_THREADS=$nthreads
    for op in solve product; do
        export LINALG_BENCH_OP=$op
        k="" np=""
        for ((r = 0; r < rounds; r++)); do
            k=$(min "$k" "$(side kavlo)")
            np=$(min "$np" "$(side numpy)")
        done
        awk -v op="$op" -v th="$nthreads" -v k="$k" -v np="$np" 'BEGIN {
            printf "%-8s %2d thread(s): kavlo %.4f s, numpy %.4f s, ratio %.2f\n", op, th, k, np, k / np }'
    done
done
