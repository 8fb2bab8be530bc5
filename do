#!/usr/bin/env bash
# The one entry script of the QUARLEN station.
#   ./do run            build, then start the station in a window
#   ./do test [--asan]  build and run every test
#   ./do demo           a headless run that writes a screenshot
#   ./do bench          build and run the benchmarks
#   ./do package        build the Debian package
#   ./do build [--asan] build only
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$here"

packages=(cmake g++ make pkg-config libsdl2-dev libpng-dev libgtest-dev libbenchmark-dev xvfb xdotool x11-apps locales dpkg-dev groff-base desktop-file-utils)

ensure_packages() {
  local missing=()
  for p in "${packages[@]}"; do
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

build() {
  local dir=build flags=()
  if [ "${1:-}" = "--asan" ]; then dir=build-asan; flags=(-DQUARLEN_SANITIZE=ON); fi
  ensure_packages
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${flags[@]}" >/dev/null
  cmake --build "$dir" -j"$(nproc)"
  echo "$dir"
}

cmd=${1:-help}
shift || true
case "$cmd" in
  build)
    build "$@" >/dev/null
    ;;
  test)
    dir=build
    [ "${1:-}" = "--asan" ] && dir=build-asan
    build "$@" >/dev/null
    ensure_test_locale
    export SDL_AUDIODRIVER=dummy
    (cd "$dir" && ctest --output-on-failure -j"$(nproc)" --timeout 300)
    ;;
  package)
    build >/dev/null
    (cd build && cpack -G DEB >/dev/null && ls -1 "$PWD"/quarlen_*.deb)
    ;;
  bench)
    build >/dev/null
    ./build/quarlen_bench "$@"
    ;;
  demo)
    build >/dev/null
    exec bash tools/demo.sh "$@"
    ;;
  run)
    build >/dev/null
    exec bash tools/run.sh "$@"
    ;;
  *)
    sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'
    [ "$cmd" = help ] || exit 2
    ;;
esac
