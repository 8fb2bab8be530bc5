#!/usr/bin/env bash
# A power cut right after the station or quarlen-export said "saved".
#
# Each program works on a fresh loop-mounted ext4 whose journal commits only every ten
# minutes, so nothing it writes reaches the image unless the program puts it on the disk
# itself (fsync of the file, fsync of its folder). The moment it exits, the image is
# copied: the copy is what the disk would hold if the power failed then. The copy is
# mounted again (its journal replayed) and the file is compared with the bytes the program
# reported as saved. One save per image, so no later sync can make an earlier save look
# durable:
#   - QUARLEN.CFG rewritten at the end of a run ("t"), over an older one;
#   - a recording saved with F2 over an older one (the run then ends without "t");
#   - quarlen-export's CSV written over an older one.
#
#   tests/powercut/power_cut.sh [BUILD_DIR]
#
# Needs root, loop devices and mkfs.ext4; without them it says why and exits 77 (skipped).
# Exit 0 when every file holds its new bytes after the cut, 1 otherwise.
set -uo pipefail
build=$(cd "${1:-build}" && pwd)
quarlen=$build/quarlen
export_tool=$build/quarlen-export

skip() { echo "power cut: skipped: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "needs root to mount a loop device"
command -v mkfs.ext4 >/dev/null || skip "no mkfs.ext4"
[ -x "$quarlen" ] && [ -x "$export_tool" ] || skip "no $quarlen or $export_tool"

work=$(mktemp -d /tmp/quarlen-powercut-XXXXXX)
mnt=$work/disk
after=$work/after
mkdir -p "$mnt" "$after"
cleanup() {
  mountpoint -q "$mnt" && umount "$mnt"
  mountpoint -q "$after" && umount "$after"
  rm -rf "$work"
}
trap cleanup EXIT

# The files as they stand before a save, and as the save must leave them.
printf '2 1 2 2 155 V   mV  A   mA   C  3' > "$work/old.cfg"
printf '2\r\n1\r\n2\r\n2\r\n155\r\nV  \r\nmV \r\nA  \r\nmA \r\n C \r\n3' > "$work/new.cfg"
printf 'OLD RECORDING' > "$work/old.rec"
head -c 300 /dev/zero | tr '\0' 'B' > "$work/new.rec"  # 300 readings of 66
printf 'old csv\n' > "$work/old.csv"
"$export_tool" "$work/new.rec" > "$work/new.csv" || skip "quarlen-export does not run"

truncate -s 32M "$work/clean.img"
mkfs.ext4 -q -F "$work/clean.img" >/dev/null 2>&1 || skip "mkfs.ext4 failed"

failures=0

# mount_image IMAGE FOLDER [OPTIONS]: a loop mount, tried again when another mount took the
# free loop device at the same moment.
mount_image() {
  local image=$1 folder=$2 options=${3:-loop}
  for attempt in 1 2 3 4 5; do
    mount -o "$options" "$image" "$folder" 2>/dev/null && return 0
    sleep 0.2
  done
  return 1
}

# cut NAME FILE NEW OLD COMMAND...: on a fresh disk holding the older files, run COMMAND
# in the disk's folder, copy the image at once, and tell whether FILE holds the bytes of
# NEW or of OLD on the copy.
cut() {
  local name=$1 file=$2 new=$3 old=$4
  shift 4
  cp "$work/clean.img" "$work/disk.img"
  mount_image "$work/disk.img" "$mnt" loop,commit=600 || skip "cannot mount a loop device here"
  cp "$work/old.cfg" "$mnt/QUARLEN.CFG"
  cp "$work/old.rec" "$mnt/run1.dat"
  cp "$work/old.csv" "$mnt/run1.csv"
  cp "$work/new.rec" "$mnt/source.rec"
  sync  # the older state is on the disk; from here only the program's own syncs count
  (cd "$mnt" && "$@" >/dev/null 2>"$work/err")
  local status=$?
  cp "$work/disk.img" "$work/cut.img"  # the power fails here
  umount "$mnt"
  mount_image "$work/cut.img" "$after" || { echo "power cut: $name: the copy does not mount"; exit 1; }
  local got
  if [ ! -e "$after/$file" ]; then got="no file"
  elif cmp -s "$after/$file" "$new"; then got="the new file"
  elif cmp -s "$after/$file" "$old"; then got="the old file"
  else got="neither: $(stat -c %s "$after/$file") bytes"; fi
  local extra
  extra=$(cd "$after" && ls -A | grep -v -x -e QUARLEN.CFG -e run1.dat -e run1.csv -e source.rec -e keys.txt -e lost+found | paste -sd' ' || true)
  echo "power cut: $name (status $status): $got${extra:+; also on the disk: $extra}"
  [ "$got" = "the new file" ] && [ "$status" -eq 0 ] || failures=$((failures + 1))
  umount "$after"
}

station() {
  printf '%s' "$1" > keys.txt && sync keys.txt
  "$quarlen" --video headless --lpt1 none --lpt2 none --printer file:/dev/null --keys keys.txt
}

cut "QUARLEN.CFG after t" QUARLEN.CFG "$work/new.cfg" "$work/old.cfg" station 'F10 "t"'
cut "recording run1.dat after F2" run1.dat "$work/new.rec" "$work/old.rec" \
  station 'F3 "source.rec" Enter Esc F2 "run1.dat" Enter Esc F10 "n"'
cut "quarlen-export's run1.csv" run1.csv "$work/new.csv" "$work/old.csv" "$export_tool" source.rec -o run1.csv
[ "$failures" -eq 0 ]
