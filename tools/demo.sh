#!/usr/bin/env bash
# A headless run of the station: a sample QUARLEN.CFG (strip chart as a line, fast pace),
# a simulated converter card, a key script that lets it sample for a few seconds of
# virtual time and then ends it with F10 and "n" at the save prompt. Prints where the
# screenshot is. Usage: tools/demo.sh [FOLDER]   (default: build/demo, emptied first)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
binary=$root/build/quarlen
if [ ! -x "$binary" ]; then
    echo "demo: $binary is not built; run ./do build" >&2
    exit 1
fi

scratch=${1:-$root/build/demo}
mkdir -p "$scratch"
scratch=$(cd "$scratch" && pwd)
cd "$scratch"
rm -f QUARLEN.CFG demo.keys console.log errors.log printer.prn running.png quarlen-demo.png

# LPT1, strip chart, line chart, fast pace, multiplier 01.0, five unit labels, label 0.
# DOS line ends: 33 characters, 43 bytes.
printf '1\r\n2\r\n2\r\n2\r\n010\r\nV  \r\nmV \r\nA  \r\nmA \r\n C \r\n0' > QUARLEN.CFG

cat > demo.keys <<'KEYS'
# Three seconds of virtual time on the main screen, then leave without saving.
wait:3000 shot:running.png
F10
wait:100 "n"
KEYS

run() {
    # timeout: a run whose virtual clock stood still would otherwise never reach its keys.
    timeout 120 "$binary" --video headless --keys demo.keys --screenshot quarlen-demo.png \
        --lpt1 "$1" --lpt2 none --printer file:printer.prn >console.log 2>errors.log
}

lpt=sim:wave
echo "demo: LPT1 is a simulated converter card (--lpt1 $lpt): the readings are made up"
set +e
run "$lpt"
status=$?
set -e

echo "demo: quarlen --video headless --lpt1 $lpt ended with status $status (in $scratch)"
case "$status" in
    0) ;;
    3) echo "demo: the key script ran out before the station ended" ;;
    124) echo "demo: the run did not end within 120 s and was stopped" ;;
    *) echo "demo: see $scratch/errors.log" ;;
esac
if [ -s errors.log ]; then { grep -v "is a simulated converter card" errors.log || true; } | sed "s/^/demo: stderr: /"; fi
if [ -f running.png ]; then echo "demo: the running station: $scratch/running.png"; fi
if [ -f quarlen-demo.png ]; then
    echo "demo: screenshot: $scratch/quarlen-demo.png"
else
    echo "demo: no screenshot was written" >&2
    exit 1
fi
