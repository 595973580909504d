#!/usr/bin/env bash
# The sparse solver at scale, three parts, ratios from this one run.
#
# 1. nel_load plus m.newton() (bench/sparse_bench.lua) on the planar beam
#    chain (bench/sparse_chain.net) and the square grid of beams
#    (bench/sparse_grid.net) of SPARSE_BENCH_SIZES elements (default
#    10000 100000 1000000; SPARSE_BENCH_GRID_SIZES for the grid alone):
#    wall time and peak resident size of the whole run. Targets: t(1e6)/t(1e5) <= 15 for the chain, <= 35 for the grid,
#    chain peak <= 2.5 GB at 1e6 elements.
# 2. Factor and solve against SciPy's splu (Debian's python3-scipy) on the
#    same matrices, the tangents of the chain and the grid of
#    SPARSE_BENCH_FACTOR_N elements (default 100000) written by m.mmwrite:
#    BM_factor_solve of bench/sparse_bench.cpp against
#    bench/sparse_bench.py, taking turns in each of SPARSE_BENCH_ROUNDS
#    rounds (default 2), the best of three runs on either side each time.
#    Target: ratio <= 1.0. Both sides run with one BLAS thread and no
#    idle BLAS worker threads (kavlo itself drops to one thread for
#    SuperLU, but a threaded OpenBLAS still starts its workers), and with
#    the allocator's own policy for large blocks.
# 3. Assembly of the sparse tangent of the chains and grids of
#    SPARSE_BENCH_ASM_SIZES elements (default 100000 1000000) against
#    writing its nonzeros and indices once (BM_assemble_csc against
#    BM_write_floor, both on fresh pages), the best of
#    SPARSE_BENCH_ASM_REPS runs of each (default 8) in one program run,
#    the runs of the two in random turns so that a busy spell of the
#    machine falls on both. Target: ratio <= 3.
# SPARSE_BENCH_BUILD names another release build directory to use.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$top/scripts/deps.sh"
build=${SPARSE_BENCH_BUILD:-$top/build/release}
kavlo=$build/src/script/kavlo
bench=$build/bench/sparse_bench
if [ ! -x "$kavlo" ] || [ ! -x "$bench" ]; then
    kavlo_release "$build" kavlo sparse_bench
fi
python=/usr/bin/python3
"$python" -c 'import scipy' 2>/dev/null || kavlo_deps python3-scipy
sizes=${SPARSE_BENCH_SIZES:-10000 100000 1000000}
grid_sizes=${SPARSE_BENCH_GRID_SIZES:-$sizes}
factor_n=${SPARSE_BENCH_FACTOR_N:-100000}
rounds=${SPARSE_BENCH_ROUNDS:-2}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$top/bench"

echo "== 1. nel_load + m.newton()"
declare -A wall
for shape in chain grid; do
    shape_sizes=$sizes
    [ "$shape" = grid ] && shape_sizes=$grid_sizes
    for n in $shape_sizes; do
        out=$(SPARSE_BENCH_N=$n SPARSE_BENCH_NET=sparse_$shape.net \
              /usr/bin/time -f "time %e %M" "$kavlo" sparse_bench.lua </dev/null 2>&1)
        read -r t kb < <(awk '$1 == "time" { print $2, $3 }' <<<"$out")
        wall[$shape$n]=$t
        awk -v s="$shape" -v n="$n" -v t="$t" -v kb="$kb" -v out="$out" 'BEGIN {
            split(out, l, "\n"); load = newton = vars = ""
            for (i in l) { split(l[i], f, "\t")
                if (f[1] == "load") load = f[2]; if (f[1] == "newton") newton = f[2]
                if (f[1] == "variables") vars = f[2] }
            printf "%-5s %8d elements %8d variables: load %7.2f s, newton %7.2f s, run %7.2f s, peak %7.0f MB\n",
                   s, n, vars, load, newton, t, kb / 1024 }'
    done
done
for shape in chain grid; do
    if [ -n "${wall[${shape}100000]:-}" ] && [ -n "${wall[${shape}1000000]:-}" ]; then
        awk -v s="$shape" -v a="${wall[${shape}100000]}" -v b="${wall[${shape}1000000]}" \
            'BEGIN { printf "%s: t(1e6)/t(1e5) = %.1f\n", s, b / a }'
    fi
done

echo "== 2. factor + solve against scipy.sparse.linalg.splu, $factor_n elements"
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }
for shape in chain grid; do
    mtx=$scratch/$shape.mtx
    echo "m = nel_load('sparse_$shape.net') m.mmwrite('$mtx') m.free()" >"$scratch/write.lua"
    SPARSE_BENCH_N=$factor_n "$kavlo" "$scratch/write.lua" </dev/null >/dev/null
    k="" sp=""
    for ((r = 0; r < rounds; r++)); do
        t=$(SPARSE_BENCH_MTX=$mtx OPENBLAS_NUM_THREADS=1 "$bench" --benchmark_filter=BM_factor_solve \
              --benchmark_repetitions=3 --benchmark_format=csv 2>/dev/null |
            awk -F, '$1 == "\"BM_factor_solve\"" && (b == "" || $3 < b) { b = $3 } END { print b / 1000 }')
        k=$(min "$k" "$t")
        t=$(SPARSE_BENCH_MTX=$mtx OPENBLAS_NUM_THREADS=1 "$python" sparse_bench.py | awk '$1 == "seconds" { print $2 }')
        sp=$(min "$sp" "$t")
    done
    awk -v s="$shape" -v k="$k" -v sp="$sp" 'BEGIN {
        printf "%-5s: kavlo %.3f s, splu %.3f s, ratio %.2f\n", s, k, sp, k / sp }'
done

asm_sizes=${SPARSE_BENCH_ASM_SIZES:-100000 1000000}
asm_reps=${SPARSE_BENCH_ASM_REPS:-8}
echo "== 3. sparse tangent assembly against writing it once, $asm_sizes elements"
for shape in chain grid; do
    for n in $asm_sizes; do
        SPARSE_BENCH_NET="$top/bench/sparse_$shape.net" SPARSE_BENCH_N=$n OPENBLAS_NUM_THREADS=1 \
            "$bench" --benchmark_filter='BM_assemble_csc|BM_element_pass|BM_write_floor' \
            --benchmark_repetitions="$asm_reps" --benchmark_enable_random_interleaving=true \
            --benchmark_color=false 2>/dev/null | awk -v s="$shape" -v n="$n" '
            $1 ~ /^BM_[a-z_]+$/ && $3 == "ms" { if (!($1 in t) || $2 < t[$1]) t[$1] = $2 }
            END { printf "%-5s %8d elements: assembly %.1f ms (element pass %.1f ms), floor %.1f ms, ratio %.2f\n",
                         s, n, t["BM_assemble_csc"], t["BM_element_pass"], t["BM_write_floor"],
                         t["BM_assemble_csc"] / t["BM_write_floor"] }'
    done
done
