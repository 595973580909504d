#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang (build/fuzz) and runs one of
# them for SECONDS (default 1800) in JOBS processes (default 4):
#   run_fuzz.sh [SECONDS] [lua|netlist]
# The interpreter's harness (lua, the default) and the netlist loader's
# (netlist) start from their kept corpus and the repository's own scripts
# and netlists. New inputs go to WORK/corpus, crashes and timeouts to
# WORK/artifacts; WORK is build/fuzz/HARNESS unless FUZZ_WORK names
# another folder. Inputs go up to 1 MB, the harnesses' own limit.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
seconds=${1:-1800}
harness=${2:-lua}
jobs=${JOBS:-4}
dir=$top/build/fuzz
case $harness in
  lua) target=lua_fuzz binary=$dir/tests/lua/lua_fuzz
       seeds=("$top/tests/lua/fuzz/corpus" "$top/tests/lua/conformance" "$top/examples"
              "$top/tests/script/cases") ;;
  netlist) target=script_netlist_fuzz binary=$dir/tests/script/script_netlist_fuzz
           seeds=("$top/tests/script/fuzz/corpus" "$top/examples" "$top/tests/script/fixtures"
                  "$top/tests/script/cases" "$top/tests/lua/conformance")
           dict=(-dict="$top/tests/script/fuzz/netlist.dict") ;;
  *) echo "usage: run_fuzz.sh [SECONDS] [lua|netlist]" >&2; exit 2 ;;
esac
work=${FUZZ_WORK:-$dir/$harness}
cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_C_COMPILER=clang -DKAVLO_FUZZ=ON -DKAVLO_BENCH=OFF >/dev/null
cmake --build "$dir" --target "$target"
mkdir -p "$work/corpus" "$work/artifacts"
cd "$work"
exec "$binary" -fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
     -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=1048576 \
     "${dict[@]+"${dict[@]}"}" -artifact_prefix=artifacts/ corpus "${seeds[@]}"
