#!/usr/bin/env bash
# Peak resident size of loading a chain of N beam2d elements and
# evaluating m.R(), for N = 1000, 2000, 4000, each in a process of its
# own, against 1.2 * 8 * nactive^2 bytes + 64 MB. Builds build/release
# when the benchmark program is missing.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench=$top/build/release/bench/script_bench
if [ ! -x "$bench" ]; then
    . "$top/scripts/deps.sh"
    kavlo_release "$top/build/release" script_bench
fi
status=0
for n in 1000 2000 4000; do
    "$bench" --peak=$n || status=1
done
exit $status
