#!/usr/bin/env bash
# Fails on an include that goes against the layers that src/ spells out in its
# folders:
#   src/core/          includes src/core/ only: what every layer shares
#   any other core/    includes core/ folders only: no widget, no verb
#   cli/               includes core/ folders and cli/: no window
#   the windows        include anything but cli/
# main.cpp, which starts either the verbs or the desktop, may include both.
# It fails, too, on a cycle of includes between units (a .h and its .cpp are
# one unit): two units that need each other are one job in two places.
#
#   check_layers.sh [SRC_DIR]
set -euo pipefail
src=${1:-"$(dirname "$0")/../../src"}
cd "$src"
faults=0
edges=$(mktemp)
trap 'rm -f "$edges"' EXIT
while IFS= read -r -d '' file; do
  [ "$file" = main.cpp ] && continue
  while IFS=: read -r line target; do
    case "$target" in
      # Made by the build for every layer.
      *.moc | zrl8_version.h | zrl8_usb_ids.h) continue ;;
    esac
    allowed=1
    case "$file" in
      core/*) [[ "$target" == core/* ]] || allowed=0 ;;
      */core/*) [[ "$target" == core/* || "$target" == */core/* ]] || allowed=0 ;;
      cli/*) [[ "$target" == core/* || "$target" == */core/* || "$target" == cli/* ]] || allowed=0 ;;
      *) [[ "$target" != cli/* ]] || allowed=0 ;;
    esac
    if [ "$allowed" = 0 ]; then
      echo "src/$file:$line: includes \"$target\", a layer it must not reach"
      faults=$((faults + 1))
    fi
    if [ -f "$target" ] && [ "${file%.*}" != "${target%.*}" ]; then
      echo "${file%.*} ${target%.*}" >>"$edges"
    fi
  done < <(grep -n -o '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*"' "$file" \
             | sed 's/^\([0-9]*\):.*"\(.*\)"/\1:\2/' || true)
done < <(find . \( -name '*.h' -o -name '*.cpp' \) -printf '%P\0')
# tsort names the units of each cycle it meets, in include order.
cycles=$(tsort "$edges" 2>&1 >/dev/null \
           | awk '/input contains a loop/ { if (c) print c; c = ""; next }
                  { sub(/^tsort: /, ""); c = c "src/" $0 " -> " }
                  END { if (c) print c }' || true)
if [ -n "$cycles" ]; then
  while IFS= read -r cycle; do
    echo "include cycle: ${cycle}back to the first"
    faults=$((faults + 1))
  done <<<"$cycles"
fi
if [ "$faults" -gt 0 ]; then
  echo "$faults include(s) against the layers or cycle(s) of includes"
  exit 1
fi
echo "layers: no include against the layers, no cycle of includes"
