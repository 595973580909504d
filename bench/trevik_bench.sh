#!/usr/bin/env bash
# Times trevik on a generated 50 MB literate file of 10^5 nested chunks and
# reports the time as a ratio to cat of the same file to /dev/null, both
# taken as the best of several runs in this one run of the script.
# TREVIK_BENCH_BUILD names another release build directory to use;
# TREVIK_BENCH_RUNS the number of runs of each command (default 7).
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

runs=${TREVIK_BENCH_RUNS:-7}
best() {  # best wall time in microseconds of a command, stdout to /dev/null
    local best=0 t0 t1 t i
    for ((i = 0; i < runs; i++)); do
        t0=${EPOCHREALTIME/./}
        "$@" >/dev/null
        t1=${EPOCHREALTIME/./}
        t=$((t1 - t0))
        if [ "$best" -eq 0 ] || [ "$t" -lt "$best" ]; then best=$t; fi
    done
    echo "$best"
}

cat "$input" >/dev/null   # into the page cache
cat_us=$(best cat "$input")
read_us=$(best "$trevik" -Rno-such-root "$input")
noweb_us=$(best "$trevik" -Rmain.c "$input")
ext_us=$(best "$trevik" -d"$work/out/" .c "$input")
size=$(wc -c <"$input")
out_size=$(wc -c <"$work/out/main.c")
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "input: $size bytes, 100000 chunks; tangled main.c: $out_size bytes"
echo "cat to /dev/null:            ${cat_us} us"
echo "trevik -Rmain.c to /dev/null: ${noweb_us} us, ratio to cat $(ratio "$noweb_us" "$cat_us")"
echo "  of which reading the file:  ${read_us} us (an undefined root), ratio to cat $(ratio "$read_us" "$cat_us")"
echo "trevik .c (writes main.c):    ${ext_us} us, ratio to cat $(ratio "$ext_us" "$cat_us")"
