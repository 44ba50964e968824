#!/usr/bin/env bash
# Runs check_layers.sh on small trees with a planted fault and a clean one:
# the check must fail on each fault, naming it, and pass the clean tree.
set -euo pipefail
check="$(cd "$(dirname "$0")" && pwd)/check_layers.sh"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

# name | expected exit | what the output must say | files, each "path>include,include"
cases=(
  "clean tree|0|no cycle|core/A.h>core/B.h core/A.cpp>core/A.h core/B.h>"
  "cycle through a .cpp|1|include cycle: src/core/|core/A.h>core/B.h core/B.h> core/B.cpp>core/A.h"
  "cycle of three units|1|include cycle: src/core/|core/A.h>core/B.h core/B.h>core/C.h core/C.h> core/C.cpp>core/A.h"
  "core reaching a window|1|a layer it must not reach|core/A.h>widgets/W.h widgets/W.h>"
)

failed=0
for row in "${cases[@]}"; do
  IFS='|' read -r name expected says files <<<"$row"
  tree="$root/$name"
  mkdir -p "$tree"
  for entry in $files; do
    path=${entry%%>*}
    mkdir -p "$tree/$(dirname "$path")"
    : >"$tree/$path"
    IFS=',' read -r -a includes <<<"${entry#*>}"
    for include in "${includes[@]}"; do
      echo "#include \"$include\"" >>"$tree/$path"
    done
  done
  status=0
  output=$(bash "$check" "$tree" 2>&1) || status=$?
  if [ "$status" != "$expected" ] || [[ "$output" != *"$says"* ]]; then
    echo "FAIL $name: exit $status (want $expected), output:"
    echo "$output"
    failed=1
  else
    echo "PASS $name"
  fi
done
exit "$failed"
