#!/usr/bin/env bash
# Builds kavlo and runs the example analysis: solves a fixed-fixed bridge's
# static deflection and first modes, prints them beside beam theory and
# draws them to build/example/bridge_static.svg and bridge_mode1.svg.
# Works from any working directory.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$top/scripts/deps.sh"
kavlo_deps "${KAVLO_BUILD_DEPS[@]}"
cmake -S "$top" -B "$top/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$top/build/release" -j "$(nproc)" --target kavlo
# The shipped script library is found through KAVLO_LUA_PATH; directories
# the user already lists there stay in front of it.
export KAVLO_LUA_PATH="$top/lib:${KAVLO_LUA_PATH:-}"
mkdir -p "$top/build/example"
cd "$top/examples"
exec "$top/build/release/src/script/kavlo" -b -e "picture = [[$top/build/example/bridge]]" \
    bridge.lua </dev/null
