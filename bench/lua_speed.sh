#!/usr/bin/env bash
# Speed of lua4 against Debian's lua5.1 on the scripts of bench/lua: runs
# each script under both interpreters in turn (best of RUNS runs each),
# checks that both print the same value and prints the time ratio
# lua4/lua5.1 (below 1 means lua4 is faster). Builds build/release when
# lua4 is missing and installs lua5.1 when it is missing. LUA4=path
# selects another lua4 binary.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$top/scripts/deps.sh"
runs=${RUNS:-3}

lua4=${LUA4:-$top/build/release/src/lua/lua4}
if [ ! -x "$lua4" ]; then
    kavlo_deps "${KAVLO_BUILD_DEPS[@]}"
    cmake -S "$top" -B "$top/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$top/build/release" --target lua4
fi
command -v lua5.1 >/dev/null || kavlo_deps lua5.1

# best_time CMD...: prints "seconds output" of the fastest of $runs runs.
best_time() {
    local best="" out t0 t1 t i
    for ((i = 0; i < runs; i++)); do
        t0=$(date +%s.%N)
        out=$("$@")
        t1=$(date +%s.%N)
        t=$(echo "$t1 - $t0" | bc -l)
        if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
    done
    echo "$best $out"
}

command -v bc >/dev/null || kavlo_deps bc
status=0
printf '%-12s %10s %10s %8s\n' script lua4_s lua5.1_s ratio
cd "$top/bench/lua"
for script in *.lua; do
    read -r t4 out4 < <(best_time "$lua4" "$script")
    read -r t5 out5 < <(best_time lua5.1 "$script")
    if [ "$out4" != "$out5" ]; then
        echo "$script: different results: lua4 '$out4', lua5.1 '$out5'"
        status=1
        continue
    fi
    printf '%-12s %10.3f %10.3f %8.2f\n' "${script%.lua}" "$t4" "$t5" "$(echo "$t4 / $t5" | bc -l)"
done
exit $status
