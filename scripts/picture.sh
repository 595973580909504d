#!/usr/bin/env bash
# Builds kavlo and draws the example cantilever at its static state into
# a folder (default: the current one): cantilever.svg, cantilever.vtu and
# cantilever.png, the SVG rendered by headless Chromium.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=$(mkdir -p "${1:-.}" && cd "${1:-.}" && pwd)
. "$top/scripts/deps.sh"
kavlo_deps "${KAVLO_BUILD_DEPS[@]}" chromium
cmake -S "$top" -B "$top/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$top/build/release" -j "$(nproc)" --target kavlo
export KAVLO_LUA_PATH="$top/examples:$top/lib:${KAVLO_LUA_PATH:-}"
cd "$out"
"$top/build/release/src/script/kavlo" "$top/examples/picture.lua" </dev/null
# The page is as tall as the picture's height attribute.
height=$(sed -n 's/.*<svg [^>]* height="\([0-9.]*\)".*/\1/p' cantilever.svg)
chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --screenshot="$out/cantilever.png" \
    --window-size="800,${height%.*}" "file://$out/cantilever.svg" >/dev/null 2>&1
echo "wrote $out/cantilever.png"
