#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors and runs
# the whole test suite, checks the Debian package, then runs the suite once more
# under AddressSanitizer and UBSan. A run that leaves a process behind fails.
set -euo pipefail
cd "$(dirname "$0")"
# Compiler cache entries are keyed on paths inside the clone, so a fresh clone
# anywhere reuses what an earlier build compiled.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
bash scripts/deps.sh
jobs=$(nproc)
# One formatting, checked before anything is built.
bash scripts/check_format.sh

cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZRL8_WERROR=ON -DZRL8_BUILD_BENCH=ON \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
cmake --build build-test -j "$jobs"
(cd build-test && bash ../scripts/no_leftovers.sh ctest --output-on-failure -j "$jobs")

./package.sh >/dev/null
bash tests/install/check_package.sh build-deb

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZRL8_WERROR=ON -DZRL8_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 bash ../scripts/no_leftovers.sh ctest --output-on-failure -j "$jobs")
