#!/usr/bin/env bash
# The one entry script of the QUARLEN station.
#   ./do run            build, then start the station in a window
#   ./do test [--asan|--quick]  every test, then under ASan+UBSan and valgrind
#   ./do demo           a headless run that writes a screenshot
#   ./do bench          build and run the benchmarks
#   ./do package        build the Debian package
#   ./do fuzz NAME SECS fuzz one input (config recording key_script export_csv escp escp_stream journal, or all)
#   ./do build [--asan] build only
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$here"

# The Debian packages each command needs, one list per purpose; a command installs its own
# lists and no others.
# libmosquitto-dev for the publisher's header (the library itself is loaded only for --publish);
# libcups2-dev and libcairo2-dev for the CUPS printer and its PDF pages.
build_packages=(cmake g++ make pkg-config libsdl2-dev libx11-dev libpng-dev zlib1g-dev libmosquitto-dev
                libcups2-dev libcairo2-dev)
# ./do run asks the display; console-setup-linux: the console font of the window's text mode
# (the station falls back to built-in glyphs without it).
run_packages=(xdotool console-setup-linux)
deb_packages=(dpkg-dev file lintian)                                 # cpack's DEB with its dependencies, its check
suite_packages=(libgtest-dev)                                        # to build the test binary
# A private CUPS scheduler for the printing tests and benchmarks: cupsd, the socket backend
# (in the cups package), lpadmin and cupsdisable, ipptool.
cups_packages=(cups-daemon cups cups-client cups-ipp-utils)
# x11-utils: xprop for the window tests.
test_packages=("${suite_packages[@]}" xvfb xdotool x11-apps x11-utils console-setup-linux locales valgrind groff-base
               desktop-file-utils "${deb_packages[@]}"               # to run it: window runs, the package check
               mosquitto mosquitto-clients openssl                   # the private broker of the publisher's tests
               e2fsprogs                                             # the power-cut test's ext4 image
               "${cups_packages[@]}" poppler-utils                   # the private cupsd, pdftoppm for its pages
               sigrok-cli)                                           # reads quarlen-export's CSV in a test
# time: GNU time for quarlen-print's peak memory; libxtst-dev and xvfb: the window
# benchmarks press keys through XTest on a private Xvfb.
bench_packages=(libbenchmark-dev mosquitto "${cups_packages[@]}" time libxtst-dev xvfb)
fuzz_packages=(clang libclang-rt-14-dev)

# Installs the packages named as arguments that are missing (as root), or says what to run.
ensure_packages() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq </dev/null
    apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null >/dev/null
  else
    echo "Missing packages. Run:  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
}

# The tests check that a decimal-comma locale changes no number text.
ensure_test_locale() {
  locale -a 2>/dev/null | grep -qi '^pl_PL\.utf-\?8$' && return 0
  if [ "$(id -u)" -eq 0 ]; then
    localedef -i pl_PL -f UTF-8 pl_PL.UTF-8 >/dev/null 2>&1 || echo "note: could not make the pl_PL.UTF-8 locale"
  fi
}

# build [--asan] [PACKAGE...]: the build packages and those named, then everything the
# installed packages allow (the tests need GoogleTest, the benchmarks Google Benchmark).
build() {
  local dir=build flags=()
  if [ "${1:-}" = "--asan" ]; then dir=build-asan; flags=(-DQUARLEN_SANITIZE=ON); shift; fi
  ensure_packages "${build_packages[@]}" "$@"
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${flags[@]}" >/dev/null
  cmake --build "$dir" -j"$(nproc)"
  echo "$dir"
}

cmd=${1:-help}
shift || true
case "$cmd" in
  build)
    # Every target: the station, its tools, the test binary and the benchmarks.
    build "$@" "${suite_packages[@]}" "${bench_packages[@]}" >/dev/null
    ;;
  test)
    # The suite, then the same suite built with ASan and UBSan, then the end-to-end runs
    # of the binary under valgrind's memcheck. --asan runs the sanitizer build alone,
    # --quick the plain suite alone.
    export SDL_AUDIODRIVER=dummy
    if [ "${1:-}" = "--asan" ]; then
      build --asan "${test_packages[@]}" >/dev/null
      ensure_test_locale
      (cd build-asan && ctest --output-on-failure -j"$(nproc)" --timeout 300)
      exit
    fi
    build "${test_packages[@]}" >/dev/null
    ensure_test_locale
    (cd build && ctest --output-on-failure -j"$(nproc)" --timeout 300)
    [ "${1:-}" = "--quick" ] && exit
    # Each test program once more as one process in a shuffled order: a test that leans on
    # what another left behind fails here. The seed repeats the order.
    seed=$(( $(date +%s) % 100000 ))
    echo "== the suite once more in one process per program, shuffled (--gtest_random_seed=$seed)"
    for t in quarlen_tests quarlen_e2e_tests; do
      ./build/$t --gtest_shuffle --gtest_random_seed="$seed" --gtest_brief=1 </dev/null >"build/$t-shuffled.log" 2>&1 &
    done
    failed=0
    for t in quarlen_tests quarlen_e2e_tests; do wait -n || failed=1; done
    if [ "$failed" -ne 0 ]; then cat build/quarlen_tests-shuffled.log build/quarlen_e2e_tests-shuffled.log; exit 1; fi
    echo "== the suite again with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan)"
    build --asan "${test_packages[@]}" >/dev/null
    (cd build-asan && ctest --output-on-failure -j"$(nproc)" --timeout 300)
    echo "== the end-to-end runs under valgrind memcheck"
    (cd build && QUARLEN_TEST_VALGRIND=1 ctest --output-on-failure -j"$(nproc)" --timeout 900 -L e2e)
    ;;
  package)
    build "${deb_packages[@]}" >/dev/null
    rm -f build/quarlen_*.deb build/quarlen-dbgsym_*.ddeb
    (cd build && cpack -G DEB >/dev/null && ls -1 "$PWD"/quarlen_*.deb "$PWD"/quarlen-dbgsym_*.ddeb)
    # What Debian's checker says of it: nothing, when the package is as it should be.
    lintian build/quarlen_*.deb
    ;;
  fuzz)
    # libFuzzer with ASan and UBSan: clang builds into build-fuzz, apart from the normal
    # build. Seeds are in fuzz/corpus/NAME; what the fuzzer adds goes to
    # build-fuzz/corpus/NAME and anything it finds to build-fuzz/findings/.
    targets=(config recording key_script export_csv escp escp_stream journal)
    name=${1:-}
    seconds=${2:-60}
    if [ -z "$name" ]; then echo "usage: ./do fuzz NAME|all SECONDS  (NAME: ${targets[*]})" >&2; exit 2; fi
    [ "$name" = all ] && run=("${targets[@]}") || run=("$name")
    for t in "${run[@]}"; do
      [ -d "fuzz/corpus/$t" ] || { echo "no fuzz target $t (${targets[*]})" >&2; exit 2; }
    done
    ensure_packages "${build_packages[@]}" "${fuzz_packages[@]}"
    cmake -S fuzz -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build-fuzz -j"$(nproc)" --target "${run[@]}"
    mkdir -p build-fuzz/findings
    for t in "${run[@]}"; do
      max_len=4096 quiet=0
      case "$t" in recording) max_len=10200 ;; escp | escp_stream) max_len=16384 ;; key_script) quiet=2 ;; journal) max_len=8192 ;; esac
      mkdir -p "build-fuzz/corpus/$t"
      echo "== fuzz $t for ${seconds}s"
      "$here/build-fuzz/$t" -max_total_time="$seconds" -max_len="$max_len" -rss_limit_mb=4096 \
        -timeout=20 -close_fd_mask="$quiet" -print_final_stats=1 -artifact_prefix="$here/build-fuzz/findings/$t-" \
        "$here/build-fuzz/corpus/$t" "$here/fuzz/corpus/$t" 2>&1 | grep -v '^#[0-9]' || exit 1
    done
    ;;
  bench)
    build "${bench_packages[@]}" >/dev/null
    ./build/quarlen_bench "$@"
    ;;
  demo)
    build >/dev/null
    exec bash tools/demo.sh "$@"
    ;;
  run)
    build "${run_packages[@]}" >/dev/null
    exec bash tools/run.sh "$@"
    ;;
  help|-h|--help)
    sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'
    ;;
  *)
    echo "./do: unknown command '$cmd'" >&2
    sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
    ;;
esac
