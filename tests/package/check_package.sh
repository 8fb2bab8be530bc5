#!/usr/bin/env bash
# Builds the Debian package from the build folder and checks what it holds: the files,
# the run-time dependencies, the binaries run from a scratch root, the manual pages and
# the desktop entry.
set -euo pipefail
build=$1
source_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >/dev/null
deb=$(ls "$work"/out/quarlen_*_*.deb)
[ -f "$deb" ] || fail "no package built"

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/quarlen ./usr/bin/quarlen-export ./usr/bin/quarlen-print ./usr/bin/quarlen-station \
         ./usr/share/man/man1/quarlen.1 ./usr/share/man/man1/quarlen-export.1 \
         ./usr/share/man/man1/quarlen-print.1 ./usr/share/man/man5/quarlen-journal.5 \
         ./usr/share/applications/quarlen.desktop \
         ./usr/share/icons/hicolor/scalable/apps/quarlen.svg ./usr/share/quarlen/QUARLEN.CFG.sample; do
  grep -qx -- "$f" <<<"$contents" || fail "package lacks $f"
done

depends=$(dpkg-deb -f "$deb" Depends)
grep -q 'libsdl2-2.0-0' <<<"$depends" || fail "Depends lacks SDL2: $depends"
grep -q 'libpng16-16' <<<"$depends" || fail "Depends lacks libpng: $depends"
# libmosquitto is loaded only for --publish: suggested, never required.
! grep -q 'mosquitto' <<<"$depends" || fail "Depends names libmosquitto: $depends"
dpkg-deb -f "$deb" Suggests | grep -q 'libmosquitto1' || fail "Suggests lacks libmosquitto1"

dpkg -x "$deb" "$work/root"
for tool in quarlen quarlen-export quarlen-print; do
  "$work/root/usr/bin/$tool" --help >/dev/null || fail "$tool --help"
  "$work/root/usr/bin/$tool" --version | grep -q "^$tool " || fail "$tool --version"
done
cmp -s "$work/root/usr/share/quarlen/QUARLEN.CFG.sample" "$source_dir/packaging/QUARLEN.CFG.sample" \
  || fail "sample settings differ"
[ "$(wc -c <"$work/root/usr/share/quarlen/QUARLEN.CFG.sample")" -eq 43 ] || fail "sample is not 43 bytes"

# The launcher gives a new folder the sample settings, then runs the station there.
printf 'F10 "n"\n' >"$work/keys"
HOME="$work/home" "$work/root/usr/bin/quarlen-station" "$work/station" \
  --video headless --lpt1 none --lpt2 none --printer file:/dev/null --keys "$work/keys" \
  </dev/null >"$work/launcher.out" 2>&1 || fail "launcher: $(cat "$work/launcher.out")"
cmp -s "$work/station/QUARLEN.CFG" "$source_dir/packaging/QUARLEN.CFG.sample" || fail "launcher made no QUARLEN.CFG"

for page in "$work"/root/usr/share/man/man1/*.1 "$work"/root/usr/share/man/man5/*.5; do
  warnings=$(groff -ww -man -z "$page" 2>&1)
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done
desktop-file-validate "$work/root/usr/share/applications/quarlen.desktop" || fail "desktop entry"
echo "package: $(basename "$deb") holds $(wc -l <<<"$contents") entries; Depends: $depends"
