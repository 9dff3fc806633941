#!/usr/bin/env bash
# Builds the Debian package and the tarball from the build tree with cpack, checks the package
# with lintian as a Debian maintainer would, unpacks it into a temporary root and checks what a
# user gets: the files where Linux expects them, the runtime dependencies, the converter
# converting a file, lv2ls finding the LV2 plug-in and the VST3 battery loading the bundle from
# its unpacked path.
#
#   package.sh BUILD_DIR VST3_BATTERY LV2_URI VERSION
set -u
build="$1"
battery="$2"
uri="$3"
version="$4"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
passes=0

check() { # description, condition result
    if [ "$2" -eq 0 ]; then passes=$((passes + 1)); else echo "FAIL: $1" >&2; failures=$((failures + 1)); fi
}

if ! (cd "$build" && cpack -B "$work/out" >"$work/cpack.log" 2>&1); then
    cat "$work/cpack.log" >&2
    echo "FAIL: cpack" >&2
    exit 1
fi
deb="$work/out/moonwhisper_${version}_amd64.deb"
tarball=$(ls "$work"/out/moonwhisper-"$version"-linux-*.tar.gz 2>/dev/null | head -n 1)
check "cpack made moonwhisper_${version}_amd64.deb" $([ -s "$deb" ]; echo $?)
check "cpack made the tarball" $([ -n "$tarball" ] && [ -s "$tarball" ]; echo $?)
[ -s "$deb" ] || { echo "$passes passed, $failures failed"; exit 1; }

# The control fields, with Depends worked out from what the binaries link.
depends=$(dpkg-deb -f "$deb" Depends)
check "Package moonwhisper, Version $version, amd64" $([ "$(dpkg-deb -f "$deb" Package Version Architecture | tr '\n' ' ')" \
    = "Package: moonwhisper Version: $version Architecture: amd64 " ]; echo $?)
for library in libc6 libasound2 libfreetype6 libflac12 libvorbis0a libstdc++6; do
    check "Depends names $library ($depends)" $(echo "$depends" | tr ',' '\n' | sed -E 's/^ +//; s/ .*//' | grep -qxF "$library"; echo $?)
done

# lintian finds no error and no warning, except those the package's overrides file accepts,
# each with the reason on the comment line above it.
if command -v lintian >/dev/null; then
    lintian --fail-on error,warning "$deb" >"$work/lintian" 2>&1
    code=$?
    check "lintian finds no error or warning that is not overridden" $([ $code -eq 0 ] \
        && ! grep -q -E '^[EW]: ' "$work/lintian"; echo $?)
    [ $code -eq 0 ] && ! grep -q -E '^[EW]: ' "$work/lintian" || cat "$work/lintian" >&2
else
    check "lintian is installed (scripts/install-deps.sh)" 1
fi

root="$work/root"
dpkg -x "$deb" "$root"
overrides="$root/usr/share/lintian/overrides/moonwhisper"
if [ -e "$overrides" ]; then
    unexplained=$(awk '/^#/ { reason = 1; next } /^[[:space:]]*$/ { reason = 0; next } { if (! reason) print; reason = 0 }' \
        "$overrides")
    check "every lintian override has its reason on the line above: $unexplained" $([ -z "$unexplained" ]; echo $?)
fi
check "the changelog's latest entry is version $version" $(zcat "$root/usr/share/doc/moonwhisper/changelog.gz" 2>/dev/null \
    | head -n 1 | grep -q -F "moonwhisper ($version) "; echo $?)
check "the copyright file names the project's licence, GPL-3+" $(grep -q -x 'License: GPL-3+' \
    "$root/usr/share/doc/moonwhisper/copyright" 2>/dev/null; echo $?)
for path in usr/bin/moonwhisper usr/bin/moonwhisper-convert \
            usr/lib/vst3/MOONWHISPER.vst3/Contents/x86_64-linux/MOONWHISPER.so \
            usr/lib/lv2/MOONWHISPER.lv2/manifest.ttl usr/lib/lv2/MOONWHISPER.lv2/libMOONWHISPER.so \
            usr/share/applications/moonwhisper.desktop usr/share/icons/hicolor/256x256/apps/moonwhisper.png \
            usr/share/man/man1/moonwhisper-convert.1.gz usr/share/man/man1/moonwhisper.1.gz \
            usr/share/doc/moonwhisper/copyright usr/share/doc/moonwhisper/changelog.gz; do
    check "the package holds /$path" $([ -s "$root/$path" ]; echo $?)
done
check "the programs are executable" $([ -x "$root/usr/bin/moonwhisper" ] && [ -x "$root/usr/bin/moonwhisper-convert" ]; echo $?)
desktop="$root/usr/share/applications/moonwhisper.desktop"
check "the desktop entry starts moonwhisper with its icon" $(grep -qx 'Exec=moonwhisper' "$desktop" \
    && grep -qx 'Icon=moonwhisper' "$desktop" && grep -qx 'Type=Application' "$desktop"; echo $?)
check "the icon is a 256x256 PNG" $(file "$root/usr/share/icons/hicolor/256x256/apps/moonwhisper.png" \
    | grep -q 'PNG image data, 256 x 256'; echo $?)
check "the manual page renders" $(LC_ALL=C man -l "$root/usr/share/man/man1/moonwhisper-convert.1.gz" 2>/dev/null \
    | grep -q -E '^ +--audio-out'; echo $?)
LC_ALL=C MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/moonwhisper.1.gz" >"$work/standalone-page" 2>"$work/man-warnings"
check "the standalone's manual page renders without warnings and names its settings file" $([ ! -s "$work/man-warnings" ] \
    && grep -q -E '^ +~/.config/MOONWHISPER.settings$' "$work/standalone-page"; echo $?)
cat "$work/man-warnings" >&2

# The unpacked converter converts a file.
python3 - "$work/a4.wav" <<'PY'
import math, struct, sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(44100)
    w.writeframes(b"".join(struct.pack("<h", int(16000 * math.sin(2 * math.pi * 440 * i / 44100)))
                           for i in range(22050)))
PY
"$root/usr/bin/moonwhisper-convert" "$work/a4.wav" -o "$work/a4.mid" --print >"$work/print" 2>"$work/err"
code=$?
check "the unpacked converter converts a file" $([ $code -eq 0 ] && grep -q 'A4 (69)' "$work/print" \
    && head -c 4 "$work/a4.mid" | grep -q MThd; echo $?)

# lv2ls finds the plug-in in the unpacked bundle folder.
check "lv2ls finds $uri under the unpacked lib/lv2" $(LV2_PATH="$root/usr/lib/lv2" lv2ls | grep -qx "$uri"; echo $?)

# The VST3 battery scans, opens and runs the unpacked bundle.
MOONWHISPER_VST3="$root/usr/lib/vst3/MOONWHISPER.vst3" HOME="$work/home" \
    xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" "$battery" \
    --gtest_filter='Vst3.ScanAndInfo:Vst3.OpensColdAndWarm:Vst3.BusLayouts' >"$work/battery" 2>&1
code=$?
check "the VST3 battery loads the unpacked bundle" $([ $code -eq 0 ] && grep -q '\[  PASSED  \] 3 tests' "$work/battery"; echo $?)
[ $code -eq 0 ] || tail -n 20 "$work/battery" >&2

# The tarball holds the same tree without the /usr prefix.
tar -tzf "$tarball" >"$work/tar-list"
check "the tarball holds bin/, lib/vst3, lib/lv2 and share/" $(grep -q -E '/bin/moonwhisper-convert$' "$work/tar-list" \
    && grep -q -E '/lib/vst3/MOONWHISPER.vst3/' "$work/tar-list" && grep -q -E '/lib/lv2/MOONWHISPER.lv2/manifest.ttl$' "$work/tar-list" \
    && grep -q -E '/share/man/man1/moonwhisper-convert.1.gz$' "$work/tar-list"; echo $?)

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
