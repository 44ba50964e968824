#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
set -euo pipefail
cd "$(dirname "$0")"
# Compiler cache entries are keyed on paths inside the clone, so a fresh clone
# anywhere reuses what an earlier build compiled.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZRL8_BUILD_TESTS=OFF >/dev/null
cmake --build build --target zrl8
exec build/bin/zrl8
