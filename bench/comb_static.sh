#!/usr/bin/env bash
# Static deflection of a comb-drive netlist of about 1e5 elements, end to
# end: an array of the example resonator (examples/devices/resonator.net;
# COMB_ELEMENTS elements in all, default 100000) loaded with nel_load and
# solved with Newton's method, in one kavlo process under /usr/bin/time -v.
# Reports the wall seconds of loading and of Newton, the process's wall
# time and peak resident size, and the Newton time as a ratio to the
# yardstick: scipy.sparse.linalg.spsolve (Debian's python3-scipy; SuperLU,
# as kavlo's Newton step) on the same tangent and load, which a second,
# untimed kavlo run exports. Both sides run one BLAS thread.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$top/scripts/deps.sh"
build=$top/build/release
kavlo=$build/src/script/kavlo
if [ ! -x "$kavlo" ]; then
    kavlo_release "$build" kavlo
fi
[ -x /usr/bin/time ] || kavlo_deps time
/usr/bin/python3 -c 'import scipy' 2>/dev/null || kavlo_deps python3-scipy
export KAVLO_LUA_PATH="$top/examples/devices:$top/lib" OPENBLAS_NUM_THREADS=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Elements in one resonator, from its text dump.
per_copy=$(echo 'nel_load("resonator.net").print()' | "$kavlo" -b /dev/stdin | grep -c '^element')
elements=${COMB_ELEMENTS:-100000}
copies=$(( (elements + per_copy - 1) / per_copy ))
cd "$top/bench"
args=(-b -e "copies = $copies" -e "elements_per_copy = $per_copy")

/usr/bin/time -v -o "$work/time" "$kavlo" "${args[@]}" comb_static.lua </dev/null \
    | tee "$work/kavlo"
wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time")
peak=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time")
echo "process: wall $wall, peak resident $((peak / 1024)) MB"

"$kavlo" "${args[@]}" -e "out = [[$work]]" comb_static.lua </dev/null >/dev/null
/usr/bin/python3 "$top/bench/comb_static.py" "$work" | tee "$work/scipy"
awk '$1 == "nel_load" { k = $5 } $1 == "spsolve" { s = $2 }
     END { printf "newton / spsolve: %.2f\n", k / s }' "$work/kavlo" "$work/scipy"
