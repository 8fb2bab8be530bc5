#!/usr/bin/env bash
# ./do run: the station in a window, working in ./station/ of the checkout (its
# QUARLEN.CFG, recordings and printouts stay there). Options are passed to quarlen,
# e.g. ./do run --scale 2 --lpt1 sim:sine:20000. Without --lpt1 and without a parallel
# port it runs on the simulated card.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work="$here/station"
mkdir -p "$work"

# A first configuration when there is none: LPT1, line chart, fast pace, multiplier 1.0,
# units V, mV, A, mA and degrees, the first selected. 43 bytes with DOS line ends.
if [ ! -e "$work/QUARLEN.CFG" ]; then
  printf '1\r\n2\r\n2\r\n2\r\n010\r\nV  \r\nmV \r\nA  \r\nmA \r\n  C\r\n0' > "$work/QUARLEN.CFG"
  echo "run: wrote a sample configuration to station/QUARLEN.CFG"
fi

display_reachable() {
  if [ -n "${WAYLAND_DISPLAY:-}" ]; then
    local socket=$WAYLAND_DISPLAY
    [[ $socket == /* ]] || socket="${XDG_RUNTIME_DIR:-/run/user/$(id -u)}/$socket"
    [ -S "$socket" ] && return 0
  fi
  [ -n "${DISPLAY:-}" ] && timeout 5 xdotool getdisplaygeometry >/dev/null 2>&1
}

if ! display_reachable; then
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run: no display (neither \$DISPLAY nor \$WAYLAND_DISPLAY is set); running ./do demo instead."
  else
    echo "run: the display server does not answer; running ./do demo instead."
  fi
  exec bash "$here/tools/demo.sh"
fi

# Without a parallel port the station would show "brak przetwornika" and read nothing:
# unless an --lpt1 is given, ./do run then asks for the simulated card, and says so.
args=("$@")
given_lpt1=no
for a in "$@"; do case "$a" in --lpt1|--lpt1=*) given_lpt1=yes ;; esac; done
if [ "$given_lpt1" = no ] && [ ! -e /dev/parport0 ]; then
  echo "run: no /dev/parport0: LPT1 is a simulated converter card (--lpt1 sim); give --lpt1 to choose"
  args=(--lpt1 sim "${args[@]}")
fi

cd "$work"
exec "$here/build/quarlen" "${args[@]}"
