#!/usr/bin/env bash
# Installs what is missing, builds the program with Debian's build flags
# (hardening included) and makes the Debian package
# build-deb/zrl8_<version>_<arch>.deb.
set -euo pipefail
cd "$(dirname "$0")"
# Compiler cache entries are keyed on paths inside the clone, so a fresh clone
# anywhere reuses what an earlier build compiled.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
bash scripts/deps.sh

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags="$(dpkg-buildflags --get LDFLAGS)"
cmake -S . -B build-deb -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DZRL8_BUILD_TESTS=OFF -DZRL8_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build build-deb -j "$(nproc)"
rm -f build-deb/zrl8_*.deb
(cd build-deb && cpack -G DEB >/dev/null)
ls build-deb/zrl8_*.deb
