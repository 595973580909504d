# Installs the Debian packages the build needs, only those that are missing.
# Sourced by the other scripts of this folder.
kavlo_deps() {
    local missing=() pkg
    for pkg in "$@"; do
        dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
    fi
}
# kavlo_release DIR TARGET...: configures the release build in DIR and
# builds the targets named (the benchmarks call it for a missing program).
kavlo_release() {
    local dir=$1 top
    shift
    top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
    kavlo_deps "${KAVLO_BUILD_DEPS[@]}" || return 1
    cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null &&
        cmake --build "$dir" --target "$@"
}
KAVLO_BUILD_DEPS=(g++ cmake ninja-build libgtest-dev libbenchmark-dev libreadline-dev
                  libopenblas-dev liblapack-dev libsuperlu-dev libarpack2-dev)
# What the tests run besides the build: the terminal and installation
# tests, the manual pages' checks, the drawing files' readers, the sweep.
KAVLO_TEST_DEPS=(python3 python3-scipy groff man-db python3-meshio chromium parallel)
