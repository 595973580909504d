#!/usr/bin/env bash
# Cost of compiling a large chunk: a generated netlist of 10^5 beams (node
# and element statements, about 12.5 MB) wrapped in a function that is
# never called, so that only compiling counts, run by lua4 and by Debian's
# lua5.1 in turn (best wall time and smallest peak resident size of RUNS
# runs each, GNU time), reported as ratios lua4/lua5.1; then kavlo loading
# the same netlist unwrapped with nel_load. Targets: time <= 0.4x and peak
# <= 0.7x lua5.1's. Builds build/release when lua4 or kavlo is missing;
# LUA4=path and KAVLO=path select other binaries.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$top/scripts/deps.sh"
runs=${RUNS:-5}

lua4=${LUA4:-$top/build/release/src/lua/lua4}
kavlo=${KAVLO:-$top/build/release/src/script/kavlo}
if [ ! -x "$lua4" ] || [ ! -x "$kavlo" ]; then
    kavlo_release "$top/build/release" lua4 kavlo
fi
command -v lua5.1 >/dev/null || kavlo_deps lua5.1
[ -x /usr/bin/time ] || kavlo_deps time

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
awk -v N=100000 'BEGIN {
    print "    silicon = material{density = 2330, Youngsmodulus = 165e9, w = 2e-6, h = 2e-6}"
    print "    n0 = node{0, 0; name = \"n0\"}"
    for (i = 1; i <= N; i++) {
        printf "    n%d = node{%d.2500e-6, %d.1250e-7; name = \"n%d\"}\n", i, i, i % 7, i
        printf "    element{n%d, n%d; model = \"beam2d\", material = silicon}\n", i - 1, i
    }
}' >"$work/beams.net"
{ echo "function netlist()"; cat "$work/beams.net"; echo "end"; } >"$work/wrapped.lua"
echo 'm = nel_load("beams.net")' >"$work/load.lua"

# measure CMD...: prints "seconds peak_kb" of one run.
measure() {
    /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >/dev/null
    cat "$work/time.txt"
}
best_t=(0 0 0) best_m=(0 0 0)
cd "$work"
for ((i = 0; i < runs; i++)); do
    for k in 0 1 2; do
        case $k in
            0) read -r t m < <(measure "$lua4" wrapped.lua) ;;
            1) read -r t m < <(measure lua5.1 wrapped.lua) ;;
            2) read -r t m < <(measure "$kavlo" load.lua) ;;
        esac
        if [ "${best_t[$k]}" = 0 ] || [ "$(echo "$t < ${best_t[$k]}" | bc -l)" = 1 ]; then best_t[$k]=$t; fi
        if [ "${best_m[$k]}" = 0 ] || [ "$m" -lt "${best_m[$k]}" ]; then best_m[$k]=$m; fi
    done
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "netlist: $(wc -c <wrapped.lua) bytes, 100000 beams"
printf '%-22s %8s %10s\n' "" seconds peak_MB
printf '%-22s %8.2f %10.1f\n' "lua4 compile" "${best_t[0]}" "$(echo "${best_m[0]} / 1024" | bc -l)"
printf '%-22s %8.2f %10.1f\n' "lua5.1 compile" "${best_t[1]}" "$(echo "${best_m[1]} / 1024" | bc -l)"
printf '%-22s %8.2f %10.1f\n' "kavlo nel_load" "${best_t[2]}" "$(echo "${best_m[2]} / 1024" | bc -l)"
echo "lua4/lua5.1: time $(ratio "${best_t[0]}" "${best_t[1]}")x (target <= 0.4)," \
     "peak $(ratio "${best_m[0]}" "${best_m[1]}")x (target <= 0.7)"
