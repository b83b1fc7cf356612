#!/usr/bin/env bash
# One entry point for a fresh Debian 12 machine:
#   ./dev.sh run       install what is missing, build the client alone, start it
#   ./dev.sh test      install what is missing, build everything, run every test
#   ./dev.sh sanitize  the same tests under AddressSanitizer and UBSan
#   ./dev.sh ci        both, the sanitizer build beside the plain tests
#   ./dev.sh fakeserver [options]  the test suite's fake server, as ./dev.sh
#                      test built it, else built alone
set -euo pipefail
cd "$(dirname "$0")"

# xvfb: the tray test shows a balloon on an X display of its own; e2fsprogs
# and mount: a stamp test keeps its cache on a loop-mounted file system whose
# times keep whole seconds; openssl: the update tests sign packages with it;
# curl and python3: the benchmarks measure the client against them;
# libxcb1-dev: start-up asks whether the X display named can be opened. Named
# here, not left to come with another package's recommendations.
PACKAGES=(cmake g++ make pkg-config qtbase5-dev libjansson-dev libglib2.0-dev libxcb1-dev
          libsqlite3-dev libssl-dev libcpp-httplib-dev qttools5-dev qttools5-dev-tools xvfb ninja-build
          e2fsprogs mount openssl curl python3)
# nginx-light: bench_download serves its file from nginx.
PACKAGES+=(nginx-light)
# weston: a test asks a real Wayland compositor, run without a screen.
PACKAGES+=(weston)
# lld: links the test executables faster than the default linker.
PACKAGES+=(lld)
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

build() { # build <dir> [cmake args...]: every target
    configure "$@"
    cmake --build "$1" -j "$JOBS"
}

build_target() { # build_target <dir> <target>: that target and what it needs
    configure "$1"
    cmake --build "$1" -j "$JOBS" --target "$2"
}

configure() { # configure <dir> [cmake args...]
    local dir=$1; shift
    # Ninja starts a target's sources before the libraries it links are done;
    # a folder made earlier keeps the generator it was made with.
    local generator=()
    [ -f "$dir/CMakeCache.txt" ] || generator=(-G Ninja)
    cmake -S . -B "$dir" "${generator[@]}" "$@" >/dev/null
}

run_tests() { # run_tests <dir>
    (cd "$1" && ctest --output-on-failure -j "$JOBS")
}

# The suite under AddressSanitizer and UndefinedBehaviorSanitizer; any report
# fails the run. Undefined behaviour stops the process that meets it (the
# build does not recover), and every report of AddressSanitizer also goes to
# a file, so that one from a program a test started without watching its exit
# counts as well.
run_sanitized_tests() {
    local reports status=0
    reports=$(mktemp -d)
    # Leak checking stays off: Qt's platform plugin, GLib and fontconfig leave
    # allocations behind at exit in nearly every test, and suppressing them by
    # library would also hide Qt objects that our own code leaks.
    ASAN_OPTIONS="detect_leaks=0:log_path=$reports/asan" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
        run_tests build-asan || status=$?
    if compgen -G "$reports/*" >/dev/null \
        || grep -q "runtime error:" build-asan/Testing/Temporary/LastTest.log; then
        cat "$reports"/* >&2 2>/dev/null || true
        grep -h -A8 "runtime error:" build-asan/Testing/Temporary/LastTest.log >&2 || true
        status=1
    fi
    rm -rf "$reports"
    return "$status"
}

# Tests want a quick build more than fast code: no optimisation, no debug info.
TEST_BUILD=(build-test -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0)
# Line tables are all a sanitizer's report needs, and build faster than full debug info.
SANITIZE_BUILD=(build-asan -DTOVRIN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1)

case "${1:-}" in
    # The client alone (server.ini comes with it): the tests and benchmarks are for ./dev.sh test.
    run)      install_missing; build_target build tovrin-driver; exec ./build/tovrin-driver "${@:2}" ;;
    test)     install_missing; build "${TEST_BUILD[@]}"; run_tests build-test ;;
    sanitize) install_missing; build "${SANITIZE_BUILD[@]}"; run_sanitized_tests ;;
    # Both: the sanitizer build takes the cores that the plain suite leaves
    # idle while its process tests wait on their peers.
    ci)       install_missing
              build "${TEST_BUILD[@]}"
              build "${SANITIZE_BUILD[@]}" &
              sanitize_build=$!
              status=0
              run_tests build-test || status=$?
              wait "$sanitize_build" || status=$?
              [ "$status" -eq 0 ] || exit "$status"
              run_sanitized_tests ;;
    fakeserver)
              # The one ./dev.sh test built, else built alone beside the client of ./dev.sh run.
              server=./build-test/tests/fakeserver/tovrin-fakeserver
              if [ ! -x "$server" ]; then
                  install_missing
                  build_target build tovrin-fakeserver
                  server=./build/tests/fakeserver/tovrin-fakeserver
              fi
              exec "$server" "${@:2}" ;;
    *)        echo "usage: $0 run|test|sanitize|ci|fakeserver" >&2; exit 2 ;;
esac
