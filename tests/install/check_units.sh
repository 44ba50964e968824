#!/usr/bin/env bash
# The systemd units of the package: valid for systemd-analyze verify, and
# sandboxed well enough that systemd-analyze security rates them 2.5 or
# better (lower is safer). Skips (77) without systemd-analyze.
# Usage: check_units.sh PACKAGING_DIR
set -euo pipefail
packaging=$1
limit=25 # tenths, as --threshold counts
command -v systemd-analyze >/dev/null || { echo "systemd-analyze not found (scripts/deps.sh installs systemd)"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for unit in zrl8-clock.service zrl8-clock@.service; do
  # The program is not installed here; any executable stands in for it.
  sed 's#/usr/bin/zrl8#/bin/true#' "$packaging/$unit" > "$work/$unit"
  checked=$unit
  if [[ $unit == *@.service ]]; then
    checked=${unit/@/@relay}
    cp "$work/$unit" "$work/$checked"
  fi
  if ! (cd "$work" && systemd-analyze verify --man=no "./$checked"); then
    echo "FAIL: systemd-analyze verify $unit"
    status=1
  fi
  rating=$(cd "$work" && systemd-analyze security --offline=true "./$checked" 2>&1 | tail -n 1)
  echo "$unit: $rating"
  if ! (cd "$work" && systemd-analyze security --offline=true --threshold=$limit "./$checked" >/dev/null 2>&1); then
    echo "FAIL: $unit is rated above 2.5"
    status=1
  fi
done
exit $status
