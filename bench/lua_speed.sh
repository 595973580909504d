#!/usr/bin/env bash
# Speed of lua4 against two yardsticks on the scripts of bench/lua: Debian's
# lua5.1 and LuaJIT's interpreter (luajit -joff). In each of RUNS rounds the
# three interpreters run the script in turn; each keeps its best time. The
# script checks that all print the same value and prints the time ratios
# lua4/lua5.1 and lua4/luajit-joff (below 1 means lua4 is faster). Builds
# build/release when lua4 is missing and installs lua5.1 and luajit when
# they are missing. LUA4=path selects another lua4 binary.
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
command -v luajit >/dev/null || kavlo_deps luajit

# seconds CMD...: runs CMD, prints "seconds output".
seconds() {
    local out t0 t1
    t0=$(date +%s.%N)
    out=$("$@")
    t1=$(date +%s.%N)
    echo "$(echo "$t1 - $t0" | bc -l) $out"
}

command -v bc >/dev/null || kavlo_deps bc
status=0
printf '%-12s %9s %9s %9s %8s %8s\n' script lua4_s lua5.1_s ljoff_s vs5.1 vsjoff
cd "$top/bench/lua"
for script in *.lua; do
    best=("" "" "") outs=("" "" "")
    for ((i = 0; i < runs; i++)); do
        for k in 0 1 2; do
            case $k in
                0) read -r t out < <(seconds "$lua4" "$script") ;;
                1) read -r t out < <(seconds lua5.1 "$script") ;;
                2) read -r t out < <(seconds luajit -joff "$script") ;;
            esac
            outs[$k]=$out
            if [ -z "${best[$k]}" ] || [ "$(echo "$t < ${best[$k]}" | bc -l)" = 1 ]; then best[$k]=$t; fi
        done
    done
    if [ "${outs[0]}" != "${outs[1]}" ] || [ "${outs[0]}" != "${outs[2]}" ]; then
        echo "$script: different results: lua4 '${outs[0]}', lua5.1 '${outs[1]}', luajit '${outs[2]}'"
        status=1
        continue
    fi
    printf '%-12s %9.3f %9.3f %9.3f %8.2f %8.2f\n' "${script%.lua}" "${best[0]}" "${best[1]}" "${best[2]}" \
        "$(echo "${best[0]} / ${best[1]}" | bc -l)" "$(echo "${best[0]} / ${best[2]}" | bc -l)"
done
exit $status
