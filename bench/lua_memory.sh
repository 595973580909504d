#!/usr/bin/env bash
# Peak resident size of lua4 running bench/lua_memory.lua (10^7 small
# tables and strings created and dropped), measured with GNU time
# (installed when missing). Builds build/release when lua4 is missing;
# LUA4=path selects another lua4 binary.
# Target: below 64 MB.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$top/scripts/deps.sh"
limit_mb=64

lua4=${LUA4:-$top/build/release/src/lua/lua4}
if [ ! -x "$lua4" ]; then
    kavlo_release "$top/build/release" lua4
fi
[ -x /usr/bin/time ] || kavlo_deps time

report=$(mktemp)
trap 'rm -f "$report"' EXIT
/usr/bin/time -v -o "$report" "$lua4" "$top/bench/lua_memory.lua"
kb=$(awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' "$report")
seconds=$(awk -F': ' '/Elapsed \(wall clock\)/ { print $2 }' "$report")
mb=$(echo "scale=1; $kb / 1024" | bc -l)
echo "peak resident size: $mb MB (limit $limit_mb MB), wall time $seconds"
[ "$kb" -lt $((limit_mb * 1024)) ]
