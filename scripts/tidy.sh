#!/usr/bin/env bash
# The checks of .clang-tidy over our own sources, on a build-test that has been
# built (so that the generated headers exist); moc and resource files are not
# ours to mend. Exits non-zero on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-test -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
run-clang-tidy-14 -p build-test -j "$(nproc)" -quiet "^$PWD/src/"
