#!/usr/bin/env bash
# Installs the build into a temporary prefix and runs the installed program
# from there: the files land where a Linux user expects them, the desktop
# entry and the metainfo validate, and the program finds its language module
# and picture in share/zrl8/ with nothing beside the executable.
#
# installed_program.sh CMAKE BUILD_DIR VERSION
# Exit status 77 (skipped) when no X server can be started for the start-up.
set -euo pipefail
cmake=$1 build=$2 version=$3

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" >/dev/null

for f in bin/zrl8 share/zrl8/english.lng share/zrl8/varnik.jpg share/applications/zrl8.desktop \
         share/metainfo/org.zrl8.zrl8.metainfo.xml share/icons/hicolor/scalable/apps/zrl8.svg \
         share/icons/hicolor/48x48/apps/zrl8.png share/icons/hicolor/128x128/apps/zrl8.png \
         share/man/man1/zrl8.1.gz share/doc/zrl8/copyright share/doc/zrl8/changelog.gz \
         lib/udev/rules.d/60-zrl8.rules; do
  [ -f "$prefix/$f" ] || fail "not installed: $f"
done
[ "$(ls "$prefix/bin")" = zrl8 ] || fail "bin/ holds more than the program: $(ls "$prefix/bin")"
echo "installed layout: ok"

desktop-file-validate "$prefix/share/applications/zrl8.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/org.zrl8.zrl8.metainfo.xml" >/dev/null ||
  fail "appstreamcli validate: $(appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/org.zrl8.zrl8.metainfo.xml")"
grep -q "release version=\"$version\"" "$prefix/share/metainfo/org.zrl8.zrl8.metainfo.xml" ||
  fail "the metainfo does not name version $version"
zcat "$prefix/share/man/man1/zrl8.1.gz" | grep -q '^\.TH "zrl8" "1"' || fail "the manual page is not a page"
echo "desktop entry, metainfo, manual page: ok"

# Nothing of the user's may be touched, nor another test's port lock.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config ZRL8_LOCK_DIR=$work/lock
mkdir -p "$HOME" "$ZRL8_LOCK_DIR"
cd "$work"

# The window-less verbs need no display at all.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/zrl8" --version) ||
  fail "zrl8 --version exited with $?"
[[ $out == *"$version"* ]] || fail "zrl8 --version printed '$out', not $version"
ZRL8_PORT_DRIVER=trace:$work/set.trace env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
  "$prefix/bin/zrl8" set --port lpt1 5 2>/dev/null || fail "zrl8 set 5 exited with $?"
tail -n 1 "$work/set.trace" | grep -Eq '^[0-9]+ 0x378 0x05$' ||
  fail "zrl8 set 5 wrote: $(cat "$work/set.trace")"
echo "installed verbs: ok"

# The desktop program's start-up, on an X server of its own. Its window title
# comes from the language module alone, and the main window exists only once
# the picture is loaded (else an error box appears and the program exits 1).
if ! command -v Xvfb >/dev/null || ! command -v xdotool >/dev/null; then
  echo "no Xvfb or xdotool: the installed start-up is not checked"
  exit 77
fi
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start: the installed start-up is not checked"; exit 77; }
export DISPLAY=:$(head -n 1 "$work/display")

ZRL8_PORT_DRIVER=trace:$work/startup.trace QT_QPA_PLATFORM=xcb "$prefix/bin/zrl8" 2>"$work/zrl8.err" &
program=$!
pids+=($program)
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^ZRL 8 Relay Control$' | head -n 1) ||
  fail "no main window titled from the language module within 30 s: $(cat "$work/zrl8.err")"
echo "installed start-up: main window shown, captions from share/zrl8/english.lng"

# The Close button (left 397, top 269, 136 x 33) ends the program.
xdotool mousemove --window "$window" 465 285 click 1
for _ in $(seq 200); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
kill -0 "$program" 2>/dev/null && fail "the program did not end on its Close button"
status=0
wait "$program" || status=$?
[ "$status" = 0 ] || fail "the program exited with $status: $(cat "$work/zrl8.err")"
[ ! -s "$work/startup.trace" ] || fail "start-up or exit wrote to the port: $(cat "$work/startup.trace")"
echo "installed start-up and Close: ok"
