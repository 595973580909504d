#!/usr/bin/env bash
# Builds the libFuzzer harness with clang (build/fuzz) and fuzzes the
# interpreter for SECONDS (default 1800) in JOBS processes (default 4),
# starting from the kept corpus and the conformance scripts. New inputs go
# to build/fuzz/corpus, crashes and timeouts to build/fuzz/artifacts.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
seconds=${1:-1800}
jobs=${JOBS:-4}
dir=$top/build/fuzz
cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_C_COMPILER=clang -DKAVLO_FUZZ=ON -DKAVLO_BENCH=OFF >/dev/null
cmake --build "$dir" --target lua_fuzz
mkdir -p "$dir/corpus" "$dir/artifacts"
cd "$dir"
exec "$dir/tests/lua/lua_fuzz" -fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
     -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
     -artifact_prefix=artifacts/ corpus "$top/tests/lua/fuzz/corpus" "$top/tests/lua/conformance"
