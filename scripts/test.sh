#!/usr/bin/env bash
# Builds kavlo twice (release, and with AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs every test in both builds. Works from any working directory.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$top/scripts/deps.sh"
kavlo_deps "${KAVLO_BUILD_DEPS[@]}"
jobs=$(nproc)

build() {   # build DIR CMAKE-ARGS...
    local dir=$1; shift
    cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
}

build "$top/build/release"
build "$top/build/sanitize" -DKAVLO_SANITIZE=ON -DKAVLO_BENCH=OFF

export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
status=0
echo "== release build"
ctest --test-dir "$top/build/release" -j "$jobs" --output-on-failure || status=1
echo "== sanitized build"
ctest --test-dir "$top/build/sanitize" -j "$jobs" --output-on-failure || status=1
exit $status
