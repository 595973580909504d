#!/usr/bin/env bash
# Times trevik on a generated 50 MB literate file of 10^5 nested chunks and
# reports the time as a ratio to cat of the same file to /dev/null, both
# taken as the best of several runs in this one run of the script.
# TREVIK_BENCH_BUILD names another release build directory to use;
# TREVIK_BENCH_RUNS the number of runs of each command (default 11).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TREVIK_BENCH_BUILD:-$top/build/release}
trevik=$build/tools/trevik/trevik
gen=$build/bench/trevik_bench_gen
if [ ! -x "$trevik" ] || [ ! -x "$gen" ]; then
    cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" --target trevik trevik_bench_gen -j 8
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
input=$work/bench.nw
"$gen" "$input" 50000000 100000
mkdir "$work/out"

runs=${TREVIK_BENCH_RUNS:-11}
# The commands take turns in every round, so that a change in the machine's
# load during the run touches all of them alike; each keeps its best wall
# time in microseconds.
run() {  # run K: the K-th command timed
    case $1 in
        0) cat "$input" ;;
        1) "$trevik" -Rno-such-root "$input" ;;
        2) "$trevik" -Rmain.c "$input" ;;
        3) "$trevik" -d"$work/out/" .c "$input" ;;
    esac
}
best=(0 0 0 0)
cat "$input" >/dev/null   # into the page cache
for ((i = 0; i < runs; i++)); do
    for k in 0 1 2 3; do
        t0=${EPOCHREALTIME/./}
        run "$k" >/dev/null
        t1=${EPOCHREALTIME/./}
        t=$((t1 - t0))
        if [ "${best[$k]}" -eq 0 ] || [ "$t" -lt "${best[$k]}" ]; then best[$k]=$t; fi
    done
done
cat_us=${best[0]} read_us=${best[1]} noweb_us=${best[2]} ext_us=${best[3]}
size=$(wc -c <"$input")
out_size=$(wc -c <"$work/out/main.c")
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "input: $size bytes, 100000 chunks; tangled main.c: $out_size bytes"
echo "cat to /dev/null:            ${cat_us} us"
echo "trevik -Rmain.c to /dev/null: ${noweb_us} us, ratio to cat $(ratio "$noweb_us" "$cat_us")"
echo "  of which reading the file:  ${read_us} us (an undefined root), ratio to cat $(ratio "$read_us" "$cat_us")"
echo "trevik .c (writes main.c):    ${ext_us} us, ratio to cat $(ratio "$ext_us" "$cat_us")"
