#!/usr/bin/env bash
# The analyses at scale, figures from this one run: modal(m, 10) by
# Lanczos on the clamped grid of beams bench/analysis_plate.net of
# ANALYSIS_BENCH_N elements (default 100000), from assembly to the
# eigenpairs, against
# SciPy's eigsh(K, 10, M, sigma=0) on the same K and M written by
# m.mmwrite (bench/analysis_bench.py), taking turns in each of
# ANALYSIS_BENCH_ROUNDS rounds (default 2), best of each. Target: ratio
# <= 1.0. Both sides run one BLAS thread. The largest relative difference
# of the ten eigenvalues is printed as a check. (The static analysis of a
# 10^5-element comb drive is bench/comb_static.sh.)
# ANALYSIS_BENCH_BUILD names another release build directory to use.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$top/scripts/deps.sh"
build=${ANALYSIS_BENCH_BUILD:-$top/build/release}
kavlo=$build/src/script/kavlo
if [ ! -x "$kavlo" ]; then
    kavlo_release "$build" kavlo
fi
python=/usr/bin/python3
"$python" -c 'import scipy' 2>/dev/null || kavlo_deps python3-scipy
n=${ANALYSIS_BENCH_N:-100000}
rounds=${ANALYSIS_BENCH_ROUNDS:-2}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export OPENBLAS_NUM_THREADS=1 KAVLO_LUA_PATH="$top/lib:${KAVLO_LUA_PATH:-}"
cd "$top/bench"

echo "== 1. modal(m, 10) against scipy.sparse.linalg.eigsh(K, 10, M, sigma=0), $n elements"
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }
k="" sp=""
for ((r = 0; r < rounds; r++)); do
    mtx=""
    [ "$r" = 0 ] && mtx=$scratch/grid
    ANALYSIS_BENCH_N=$n ANALYSIS_BENCH_PART=modal ANALYSIS_BENCH_MTX=$mtx \
        "$kavlo" -b analysis_bench.lua </dev/null >"$scratch/kavlo.out"
    k=$(min "$k" "$(awk '$1 == "seconds" { print $2 }' "$scratch/kavlo.out")")
    ANALYSIS_BENCH_MTX=$scratch/grid "$python" analysis_bench.py >"$scratch/scipy.out"
    sp=$(min "$sp" "$(awk '$1 == "seconds" { print $2 }' "$scratch/scipy.out")")
done
vars=$(awk '$1 == "variables" { print $2 }' "$scratch/kavlo.out")
diff=$(paste <(awk '$1 == "lambda" { print $2 }' "$scratch/kavlo.out") \
             <(awk '$1 == "lambda" { print $2 }' "$scratch/scipy.out") |
       awk '{ d = ($1 - $2) / $2; d = d < 0 ? -d : d; if (d > m) m = d } END { printf "%.1e", m }')
awk -v v="$vars" -v k="$k" -v sp="$sp" -v d="$diff" 'BEGIN {
    printf "%d variables: kavlo %.3f s, eigsh %.3f s, ratio %.2f (eigenvalues agree to %s)\n",
           v, k, sp, k / sp, d }'

