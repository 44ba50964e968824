#!/usr/bin/env bash
# Runs every built fuzz target for a while, each on a seed corpus made here,
# so no corpus lives in the repository. Ends with status 1 when a target
# found a crash (its input is kept as build-fuzz/fuzz_<reader>-crash-...).
#
#   fuzz/run.sh [seconds per target]   (default 60)
#
# Needs a fuzz build in build-fuzz/:
#   CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DZRL8_BUILD_FUZZ=ON -DZRL8_BUILD_TESTS=OFF
#   ninja -C build-fuzz -j2
# and, for the language module seeds, a normal build in build/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# seed_<reader> DIR fills the corpus of fuzz_<reader>; a target without one
# starts from nothing.
seed_resmodule() {
  for module in build/bin/english.lng build/tests/lang_basic.lng build/tests/lang_basic32.lng \
    build/tests/lang_huge32.lng; do
    if [ -f "$module" ]; then cp "$module" "$1/"; fi
  done
}

seed_jpeg() {
  cp assets/varnik.jpg "$1/"
  # Small grey, CMYK and progressive variants reach the other decoder paths.
  if command -v convert >/dev/null; then
    convert assets/varnik.jpg -resize 48x48 -colorspace Gray "$1/grey.jpg"
    convert assets/varnik.jpg -resize 48x48 -colorspace CMYK "$1/cmyk.jpg"
    convert assets/varnik.jpg -resize 48x48 -interlace JPEG "$1/progressive.jpg"
  fi
}

# The mark, then 10 bytes a step: pattern, 0, hours, minutes, seconds, ms.
seed_abl() {
  printf 'ZRL8' >"$1/empty.abl"
  printf 'ZRL8\x81\x00\x01\x00\x02\x00\x03\x00\xe8\x03\x01\x00\x00\x00\x00\x00\x05\x00\x00\x00' >"$1/two.abl"
  printf 'ZRL8\xff\x00\xff\xff\xff\xff\xff\xff\xff\xffxyz' >"$1/tail.abl"
  printf 'zrl8\x01\x00\x00\x00\x00\x00\x01\x00\x00\x00' >"$1/wrongmark.abl"
}

# A count N, then the N points of each of the eight channels, ten 16-bit
# numbers a point.
seed_switchtim() {
  { printf '\x01'; head -c 160 /dev/zero; } >"$1/fresh.tim"
  local point='\x01\x00\x02\x00\x08\x00\x1e\x00\x00\x00\x0c\x00\x07\x00\x18\x00\x3b\x00\x3c\x00'
  { printf '\x02'; for _ in $(seq 16); do printf "$point"; done; } >"$1/two.tim"
  { printf '\x03'; for _ in $(seq 5); do printf "$point"; done; } >"$1/short.tim"
  printf '\x00' >"$1/nopoints.tim"
}

# The subtopic, a newline, the payload.
seed_mqttcommand() {
  local n=0
  for message in 'pattern/set\n0x0F' 'pattern/set\n0b10000001' 'pattern/set\n 255 ' 'pattern/set\n007' \
    'pattern/set\n256' 'channel/3/set\nON' 'channel/8/set\noff' 'channel/01/set\nON' 'channel/9/set\nON' \
    'status\nonline'; do
    printf "$message" >"$1/message$((n += 1))"
  done
}

# The words of a change, one a line, as the web API hands them over.
seed_points() {
  printf 'add\n1\n--on\nmon 08:00:00\n--off\nmon 17:00:00' >"$1/add"
  printf 'set\n3\n2\n--on=jan sat *:15\n--off\ndec * 23:59:59' >"$1/set"
  printf 'clear\n1\n1' >"$1/clear"
}

seed_extras() {
  cat >"$1/full.json" <<'JSON'
{
  "version": 1,
  "location": { "latitude": 52.52, "longitude": 13.405 },
  "sun": [
    { "channel": 1, "on": "sunset-15m", "off": "23:00:00", "days": "mon-fri" },
    { "channel": 4, "on": "dawn+1h30m", "off": "sunrise-45s", "months": "1-3,10-12" }
  ],
  "holidays": [
    { "from": "2026-12-24", "to": "2027-01-06", "channels": [2] },
    { "from": "12-24", "to": "01-06", "channels": [2, 3], "like": "sun", "yearly": true }
  ],
  "random": { "3": 10 },
  "seed": "9f3c2a0112345679"
}
JSON
  printf '{ "version": 1 }' >"$1/empty.json"
}

status=0
built=0
for source in fuzz/fuzz_*.cpp; do
  target=$(basename "$source" .cpp)
  reader=${target#fuzz_}
  binary=build-fuzz/fuzz/$target
  if [ ! -x "$binary" ]; then
    echo "== $target is not built (ninja -C build-fuzz $target)" >&2
    status=1
    continue
  fi
  built=$((built + 1))
  mkdir -p "$work/seed-$reader" "$work/out-$reader"
  if declare -F "seed_$reader" >/dev/null; then
    "seed_$reader" "$work/seed-$reader"
  fi
  echo "== $target, ${seconds}s"
  if ! "$binary" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="build-fuzz/$target-" "$work/out-$reader" "$work/seed-$reader" >"$work/$target.log" 2>&1; then
    status=1
  fi
  grep -E '^#[0-9]+[[:space:]]+(DONE|INITED)|stat::(number_of_executed_units|average_exec_per_sec|peak_rss)|ERROR|SUMMARY|artifact' \
    "$work/$target.log" || true
done
[ "$built" -gt 0 ] || status=1
exit "$status"
