#!/usr/bin/env bash
# Builds kavlo three times and runs every test in each build: the full
# configuration in release and under AddressSanitizer + UndefinedBehaviorSanitizer,
# and the minimal configuration (no outside numerical library) in release.
# Ends with the test summary of each build; exits non-zero when any build
# or test fails. Works from any working directory.
set -uo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$top/scripts/deps.sh"
kavlo_deps "${KAVLO_BUILD_DEPS[@]}" "${KAVLO_TEST_DEPS[@]}" || exit 1
jobs=${KAVLO_JOBS:-$(nproc)}   # parallel build and test jobs

export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

names=(release sanitize minimal)
declare -A args=(
    [release]=""
    [sanitize]="-DKAVLO_SANITIZE=ON -DKAVLO_BENCH=OFF"
    [minimal]="-DKAVLO_MINIMAL=ON -DKAVLO_BENCH=OFF"
)
declare -A summary
status=0
for name in "${names[@]}"; do
    dir=$top/build/$name
    log=$dir/ctest.log
    echo "== $name build"
    # shellcheck disable=SC2086
    if ! cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release ${args[$name]} >/dev/null ||
       ! cmake --build "$dir" -j "$jobs"; then
        summary[$name]="build failed"
        status=1
        continue
    fi
    ctest --test-dir "$dir" -j "$jobs" --output-on-failure 2>&1 | tee "$log"
    [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
    summary[$name]=$(grep -E '^[0-9]+% tests passed' "$log" || echo "no test summary")
done

echo
for name in "${names[@]}"; do
    echo "$name: ${summary[$name]}"
done
exit $status
