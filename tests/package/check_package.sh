#!/usr/bin/env bash
# Builds the Debian package from the build folder and checks what it holds: the files,
# the run-time dependencies, the binaries run from a scratch root, the manual pages, the
# desktop entry, one version everywhere, the licence, the debug symbols beside the
# stripped binaries, and that lintian finds nothing to say.
set -euo pipefail
build=$1
source_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >/dev/null
deb=$(ls "$work"/out/quarlen_*_*.deb)
[ -f "$deb" ] || fail "no package built"
ddeb=$(ls "$work"/out/quarlen-dbgsym_*_*.ddeb)
[ -f "$ddeb" ] || fail "no debug-symbol package built"
version=$(dpkg-deb -f "$deb" Version)

# Debian's own checker: not one error or warning, on the package or its debug symbols.
for package in "$deb" "$ddeb"; do
  said=$(lintian "$package" 2>&1) || true
  ! grep -E '^[EW]: ' <<<"$said" || fail "lintian on $(basename "$package"): $said"
done

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/quarlen ./usr/bin/quarlen-export ./usr/bin/quarlen-print ./usr/bin/quarlen-station \
         ./usr/share/man/man1/quarlen.1.gz ./usr/share/man/man1/quarlen-export.1.gz \
         ./usr/share/man/man1/quarlen-print.1.gz ./usr/share/man/man1/quarlen-station.1.gz \
         ./usr/share/man/man5/quarlen-journal.5.gz \
         ./usr/share/doc/quarlen/copyright ./usr/share/doc/quarlen/changelog.gz \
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
dpkg -x "$ddeb" "$work/debug"
for tool in quarlen quarlen-export quarlen-print quarlen-station; do
  "$work/root/usr/bin/$tool" --help >/dev/null || fail "$tool --help"
  said=$("$work/root/usr/bin/$tool" --version | head -n 1)
  [ "$said" = "$tool $version" ] || fail "$tool --version says '$said', the package is $version"
done
# Stripped binaries, whose debug information is in the dbgsym package under their build id.
for tool in quarlen quarlen-export quarlen-print; do
  file "$work/root/usr/bin/$tool" | grep -q ', stripped' || fail "$tool is not stripped"
  id=$(readelf -n "$work/root/usr/bin/$tool" | sed -n 's/.*Build ID: *//p')
  [ -f "$work/debug/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" ] || fail "no debug symbols for $tool ($id)"
done
# One version: the package, the programs (above), the changelog, the manual pages, and
# the exit screen's "wersja 1.0", which shows the first two parts of it.
zcat "$work/root/usr/share/doc/quarlen/changelog.gz" | head -n 1 | grep -q "^quarlen ($version) " \
  || fail "the changelog's last entry is not $version"
for page in "$work"/root/usr/share/man/man1/*.1.gz "$work"/root/usr/share/man/man5/*.5.gz; do
  zcat "$page" | head -n 1 | grep -q "\"quarlen $version\"" || fail "$(basename "$page") is not of version $version"
done
# The licence: the full GPL 3 text at the top of the source, which the copyright file names.
cmp -s "$source_dir/LICENSE" /usr/share/common-licenses/GPL-3 || fail "LICENSE is not the GPL 3 text"
copyright=$work/root/usr/share/doc/quarlen/copyright
head -n 1 "$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
  || fail "the copyright file is not machine-readable"
grep -q '^License: GPL-3+$' "$copyright" && grep -q '/usr/share/common-licenses/GPL-3' "$copyright" \
  || fail "the copyright file does not name the GPL 3 or later"
cmp -s "$work/root/usr/share/quarlen/QUARLEN.CFG.sample" "$source_dir/packaging/QUARLEN.CFG.sample" \
  || fail "sample settings differ"
[ "$(wc -c <"$work/root/usr/share/quarlen/QUARLEN.CFG.sample")" -eq 43 ] || fail "sample is not 43 bytes"

# The launcher gives a new folder the sample settings, then runs the station there.
printf 'F10 "n"\n' >"$work/keys"
HOME="$work/home" "$work/root/usr/bin/quarlen-station" --folder "$work/station" \
  --video headless --lpt1 none --lpt2 none --printer file:/dev/null --keys "$work/keys" \
  </dev/null >"$work/launcher.out" 2>&1 || fail "launcher: $(cat "$work/launcher.out")"
cmp -s "$work/station/QUARLEN.CFG" "$source_dir/packaging/QUARLEN.CFG.sample" || fail "launcher made no QUARLEN.CFG"
grep -q "wersja ${version%.*}\$" "$work/launcher.out" || fail "the exit screen does not show wersja ${version%.*}"

for page in "$work"/root/usr/share/man/man1/*.1.gz "$work"/root/usr/share/man/man5/*.5.gz; do
  warnings=$(zcat "$page" | groff -ww -man -z 2>&1)
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done
desktop-file-validate "$work/root/usr/share/applications/quarlen.desktop" || fail "desktop entry"
echo "package: $(basename "$deb") holds $(wc -l <<<"$contents") entries; Depends: $depends"
