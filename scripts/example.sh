#!/usr/bin/env bash
# Builds kavlo and runs the example analysis: the fixed-fixed bridge of
# examples/devices, its static deflection and first modes beside their
# closed forms, and pictures of the deflection and the first mode,
# bridge_static.svg and bridge_mode1.svg, written into a folder (default:
# the current one). Works from any working directory.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=$(mkdir -p "${1:-.}" && cd "${1:-.}" && pwd)
. "$top/scripts/deps.sh"
kavlo_deps "${KAVLO_BUILD_DEPS[@]}"
cmake -S "$top" -B "$top/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$top/build/release" -j "$(nproc)" --target kavlo
# The shipped script library is found through KAVLO_LUA_PATH; directories
# the user already lists there stay in front of it.
export KAVLO_LUA_PATH="$top/lib:${KAVLO_LUA_PATH:-}"
cd "$top/examples/devices"
exec "$top/build/release/src/script/kavlo" -b -e "picture = [[$out/bridge]]" bridge.lua </dev/null
