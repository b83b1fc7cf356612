#!/usr/bin/env bash
# One entry point for a fresh Debian 12 machine:
#   ./dev.sh run       install what is missing, build, start the client
#   ./dev.sh test      install what is missing, build, run every test
#   ./dev.sh sanitize  the same tests under AddressSanitizer and UBSan
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(cmake g++ make pkg-config qtbase5-dev libjansson-dev libglib2.0-dev
          libsqlite3-dev libssl-dev libcpp-httplib-dev qttools5-dev qttools5-dev-tools)
JOBS=$(nproc)

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

install_missing() {
    local missing=()
    for p in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        as_root apt-get update -q
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
    fi
}

build() { # build <dir> [cmake args...]
    local dir=$1; shift
    cmake -S . -B "$dir" "$@" >/dev/null
    cmake --build "$dir" -j "$JOBS"
}

run_tests() { # run_tests <dir>
    (cd "$1" && ctest --output-on-failure -j "$JOBS")
}

case "${1:-}" in
    run)      install_missing; build build; exec ./build/tovrin-driver "${@:2}" ;;
    test)     install_missing
              # Tests want a quick build more than fast code: no optimisation, no debug info.
              build build-test -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0
              run_tests build-test ;;
    sanitize) install_missing; build build-asan -DTOVRIN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
              ASAN_OPTIONS=detect_leaks=0 run_tests build-asan ;;
    *)        echo "usage: $0 run|test|sanitize" >&2; exit 2 ;;
esac
