#!/usr/bin/env bash
# Runs a command in a session of its own and fails when any process of that
# session outlives it: a test that leaves a child running (a server, a busy
# loop) slows every run after it, so it is an error of the suite. The
# leftovers are named and ended. The command's own exit status is kept
# otherwise.
set -uo pipefail
[ $# -gt 0 ] || { echo "usage: no_leftovers.sh COMMAND [ARG...]" >&2; exit 2; }
sidfile=$(mktemp)
trap 'rm -f "$sidfile"' EXIT
setsid --wait bash -c 'echo $$ >"$0"; exec "$@"' "$sidfile" "$@"
status=$?
sid=$(cat "$sidfile")
# A zombie has ended already: whether its new parent reaps it is not ours to
# decide.
leftovers() { ps -eo pid=,sid=,stat=,args= | awk -v sid="$sid" '$2 == sid && $3 !~ /^Z/ { print }'; }
# A process that was told to end may take a moment to go.
for _ in $(seq 50); do
  [ -z "$(leftovers)" ] && exit "$status"
  sleep 0.1
done
echo "no_leftovers.sh: these processes of the run are still running:" >&2
leftovers >&2
leftovers | awk '{ print $1 }' | xargs -r kill -KILL 2>/dev/null
exit 1
