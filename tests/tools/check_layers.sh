#!/usr/bin/env bash
# Fails on an include that goes against the layers that src/ spells out in its
# folders:
#   src/core/          includes src/core/ only: what every layer shares
#   any other core/    includes core/ folders only: no widget, no verb
#   cli/               includes core/ folders and cli/: no window
#   the windows        include anything but cli/
# main.cpp, which starts either the verbs or the desktop, may include both.
#
#   check_layers.sh [SRC_DIR]
set -euo pipefail
src=${1:-"$(dirname "$0")/../../src"}
cd "$src"
faults=0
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
  done < <(grep -n -o '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*"' "$file" \
             | sed 's/^\([0-9]*\):.*"\(.*\)"/\1:\2/' || true)
done < <(find . \( -name '*.h' -o -name '*.cpp' \) -printf '%P\0')
if [ "$faults" -gt 0 ]; then
  echo "$faults include(s) against the layers"
  exit 1
fi
echo "layers: no include against the layers"
