#!/usr/bin/env bash
# Builds kavlo and runs the example analysis: loads a cantilever netlist and
# prints its variables, R and dR. Works from any working directory.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$top/scripts/deps.sh"
kavlo_deps "${KAVLO_BUILD_DEPS[@]}"
cmake -S "$top" -B "$top/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$top/build/release" -j "$(nproc)" --target kavlo
# The shipped script library is found through KAVLO_LUA_PATH; directories
# the user already lists there stay in front of it.
export KAVLO_LUA_PATH="$top/lib:${KAVLO_LUA_PATH:-}"
cd "$top/examples"
exec "$top/build/release/src/script/kavlo" analysis.lua </dev/null
