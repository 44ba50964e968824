#!/usr/bin/env bash
# Checks the Debian package that package.sh made: its name carries the
# project's version, and lintian finds no error (warnings are printed).
#
# check_package.sh BUILD_DIR
set -euo pipefail
build=$1

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb=$build/zrl8_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { echo "FAIL: no package $deb" >&2; exit 1; }
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || { echo "FAIL: $deb is not version $version" >&2; exit 1; }

echo "lintian on $deb:"
lintian --allow-root --pedantic --fail-on error "$deb"
echo "package: $(stat -c %s "$deb") bytes; installed size: $(dpkg-deb -f "$deb" Installed-Size) KiB"
