#!/usr/bin/env bash
# Builds the Debian package from an existing build folder's install rules into a temporary
# folder, unpacks it and checks it: the file list, the control fields, the desktop entry, the
# AppStream metainfo and lintian (no error; its warnings are printed).
# Usage: check-package.sh BUILD_DIR
set -euo pipefail
build="$(cd "$1" && pwd)"
for tool in cpack dpkg-deb dpkg-shlibdeps desktop-file-validate appstreamcli lintian; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/setup.sh installs it)"; exit 1; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The package of what the build folder holds: nothing is compiled here but what is missing.
cmake --build "$build" --target velka velka_install_files >/dev/null
version="$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log"; fail "cpack did not make the package"; exit 1; }
arch="$(dpkg --print-architecture)"
deb="$work/velka_${version}-1_${arch}.deb"
[ -f "$deb" ] || { ls "$work"; fail "no package named $(basename "$deb")"; exit 1; }

root="$work/root"
dpkg-deb -x "$deb" "$root"
expected="./usr/bin/velka
./usr/share/applications/com.velka.Velka.desktop
./usr/share/doc/velka/changelog.Debian.gz
./usr/share/doc/velka/copyright
./usr/share/icons/hicolor/128x128/apps/com.velka.Velka.png
./usr/share/icons/hicolor/16x16/apps/com.velka.Velka.png
./usr/share/icons/hicolor/22x22/apps/com.velka.Velka.png
./usr/share/icons/hicolor/24x24/apps/com.velka.Velka.png
./usr/share/icons/hicolor/256x256/apps/com.velka.Velka.png
./usr/share/icons/hicolor/32x32/apps/com.velka.Velka.png
./usr/share/icons/hicolor/48x48/apps/com.velka.Velka.png
./usr/share/icons/hicolor/512x512/apps/com.velka.Velka.png
./usr/share/icons/hicolor/64x64/apps/com.velka.Velka.png
./usr/share/icons/hicolor/scalable/apps/com.velka.Velka.svg
./usr/share/man/man1/velka.1.gz
./usr/share/metainfo/com.velka.Velka.metainfo.xml"
actual="$(cd "$root" && find . -type f | LC_ALL=C sort)"
if [ "$actual" != "$(echo "$expected" | LC_ALL=C sort)" ]; then
  fail "the package holds other files than expected:"
  diff <(echo "$expected" | LC_ALL=C sort) <(echo "$actual") || true
fi
[ -x "$root/usr/bin/velka" ] || fail "/usr/bin/velka is not executable"

# Each bitmap has the size of its folder.
for png in "$root"/usr/share/icons/hicolor/*x*/apps/com.velka.Velka.png; do
  size="$(basename "$(dirname "$(dirname "$png")")")"
  dims="$(od -An -tu1 -j16 -N8 "$png" | awk '{printf "%dx%d", $3*256+$4, $7*256+$8}')"
  [ "$dims" = "$size" ] || fail "$(basename "$(dirname "$(dirname "$png")")") icon is $dims"
done

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = velka ] || fail "Package is $(field Package)"
[ "$(field Version)" = "${version}-1" ] || fail "Version is $(field Version), the project's is $version"
depends="$(field Depends)"
for dep in libqt6core6 libc6 qml6-module-qtquick-controls libavformat59 libavcodec59 libavutil57 libswresample4; do
  grep -q "\b$dep\b" <<<"$depends" || fail "Depends lacks $dep: $depends"
done

desktop="$root/usr/share/applications/com.velka.Velka.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate found errors"
grep -qx 'Icon=com.velka.Velka' "$desktop" || fail "the desktop entry does not name the application icon"
grep -qx 'Exec=velka --history' "$desktop" || fail "the desktop entry has no History action"
appstreamcli validate --no-net "$root/usr/share/metainfo/com.velka.Velka.metainfo.xml" \
  || fail "appstreamcli found problems in the metainfo"

# lintian refuses nothing but errors here; its warnings are listed.
lintian --allow-root "$deb" >"$work/lintian.log" 2>&1 || true
echo "---- lintian"
cat "$work/lintian.log"
echo "----"
if grep -q '^E: ' "$work/lintian.log"; then
  fail "lintian reports errors"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "package $(basename "$deb") passed"
