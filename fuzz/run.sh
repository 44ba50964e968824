#!/usr/bin/env bash
# Runs each fuzz target for a while on a seed corpus made from the built
# language modules and the shipped picture, so no corpus lives in the
# repository.
#
#   fuzz/run.sh [seconds per target]   (default 60)
#
# Needs a normal build in build/ (for english.lng and the test modules) and a
# fuzz build in build-fuzz/:
#   CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DZRL8_BUILD_FUZZ=ON -DZRL8_BUILD_TESTS=OFF
#   ninja -C build-fuzz -j2
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/resmodule" "$work/jpeg"
cp build/bin/english.lng "$work/resmodule/"
for module in build/tests/lang_basic.lng build/tests/lang_basic32.lng build/tests/lang_huge32.lng; do
  [ -f "$module" ] && cp "$module" "$work/resmodule/"
done

cp assets/varnik.jpg "$work/jpeg/"
# Small grey, CMYK and progressive variants reach the other decoder paths.
if command -v convert >/dev/null; then
  convert assets/varnik.jpg -resize 48x48 -colorspace Gray "$work/jpeg/grey.jpg"
  convert assets/varnik.jpg -resize 48x48 -colorspace CMYK "$work/jpeg/cmyk.jpg"
  convert assets/varnik.jpg -resize 48x48 -interlace JPEG "$work/jpeg/progressive.jpg"
fi

for target in resmodule jpeg; do
  echo "== fuzz_$target, ${seconds}s"
  mkdir -p "$work/out-$target"
  build-fuzz/fuzz/fuzz_$target -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="build-fuzz/fuzz_$target-" "$work/out-$target" "$work/$target" 2>&1 \
    | grep -E '^#[0-9]+[[:space:]]+(DONE|INITED)|stat::|ERROR|SUMMARY|artifact' || true
done
