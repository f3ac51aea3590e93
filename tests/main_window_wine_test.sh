#!/usr/bin/env bash
# End-to-end tests of the Win32 window, lodrepack.exe, under wine on an X server of our own. A
# user played by xdotool clicks the start button, answers each box and the open-archive dialog,
# and closes the main window.
#   main_window_wine_test.sh BIN_DIR WINE_RUN   (WINE_RUN is cmake/wine-run)
# Every wait is bounded, so that a window that never shows fails the case rather than the
# whole test run; everything started here is stopped on the way out.
set -uo pipefail
bin=$(cd "$1" && pwd)
wine_run=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
: "${WINEPREFIX:=${TMPDIR:-/tmp}/lodrepack-wine-$(id -u)}" # the prefix wine-run uses
export WINEPREFIX
export LC_ALL=C.UTF-8 # wine's own dialogs in English: the file dialog is "Open"
unset LANGUAGE
work=$(mktemp -d "${TMPDIR:-/tmp}/lodrepack-main-window-test.XXXXXX")
xvfb_pid=""
app_pid=""
failures=0
passes=0

cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && wineserver -k 2>/dev/null
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# Ends a main window that a failed case left behind.
stop_main_window() {
  [ -n "$app_pid" ] || return 0
  kill "$app_pid" 2>/dev/null
  wait "$app_pid" 2>/dev/null
  app_pid=""
}
check() { # check NAME CONDITION...
  local name=$1
  shift
  if "$@"; then passes=$((passes + 1)); else echo "FAILED: $name" && failures=$((failures + 1)); fi
  stop_main_window
}
listing() { (cd "$1" && ls -A | tr '\n' ' '); }
poll() { # poll SECONDS CONDITION...: true once the condition holds
  local tries=$(($1 * 10))
  shift
  while ! "$@"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.1
  done
}

# A wineserver left from earlier tests may have started its desktop without a display; this
# one must start afresh on ours.
timeout 60 wineserver -w 2>/dev/null
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
poll 20 test -s "$work/display" || { echo "Xvfb did not start:" && cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(cat "$work/display")"

# Says what went wrong and which windows were showing; false.
stuck() {
  echo "$1; showing:" >&2
  for w in $(xdotool search --onlyvisible --name . 2>/dev/null); do
    echo "  $(xdotool getwindowname "$w")" >&2
  done
  [ -z "${MAIN_WINDOW_TEST_SHOTS:-}" ] ||
    import -window root "$MAIN_WINDOW_TEST_SHOTS/$(date +%s%N).png"
  return 1
}
# The visible window of that title (a regular expression), once it shows.
window() {
  local found
  found=$(timeout 60 xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -1)
  [ -n "$found" ] || stuck "no window \"$1\"" || return 1
  echo "$found"
}
gone() { ! xwininfo -id "$1" 2>/dev/null | grep -q IsViewable; }
# Gives the window the focus with a click in its corner, as a user would, and does the rest;
# again while the window stays, since a window of the unpacker may take the focus just then.
act_until_gone() { # act_until_gone WINDOW WHAT COMMAND...
  local w=$1 what=$2 attempt
  shift 2
  for attempt in 1 2 3; do
    [ "$attempt" = 1 ] || echo "again: $what" >&2
    xdotool mousemove --window "$w" 1 1 click 1 && "$@"
    poll 10 gone "$w" && return 0
  done
  stuck "\"$(xdotool getwindowname "$w")\" stays after $what"
}
answer() { # answer TITLE KEY...
  local w
  w=$(window "$1") || return 1
  shift
  act_until_gone "$w" "$*" xdotool key "$@"
}
# Types the path into the open-archive dialog's name field, which has the focus, and presses
# Return.
open_archive() {
  local w
  w=$(window '^Open$') || return 1
  act_until_gone "$w" "typing $1" type_name "$1"
}
type_name() {
  xdotool key End shift+Home BackSpace && xdotool type --delay 20 "$1" && xdotool key Return
}
ended() { ! kill -0 "$app_pid" 2>/dev/null; }
start_main_window() { # in the folder given, as from a shortcut there
  (cd "$1" && exec "$wine_run" "$bin/lodrepack.exe") &
  app_pid=$!
}
click_start_button() {
  local w WIDTH HEIGHT
  w=$(window '^LOD Repack$') || return 1
  eval "$(xdotool getwindowgeometry --shell "$w" | grep -E '^(WIDTH|HEIGHT)=')"
  xdotool mousemove --window "$w" $((WIDTH / 2)) $((HEIGHT / 2)) click 1
}
# Closes the main window with Alt+F4, clicking first beside the button, and gives the program's
# exit status.
close_main_window() {
  local w status attempt
  w=$(window '^LOD Repack$') || return 1
  for attempt in 1 2 3; do
    xdotool mousemove --window "$w" 66 51 click 1 key alt+F4
    poll 10 ended && break
  done
  ended || stuck "the main window stays after Alt+F4" || return 1
  wait "$app_pid"
  status=$?
  app_pid=""
  return "$status"
}

mkdir -p "$work/game data" "$work/no"
archive="$work/game data/my sprites.lod"
"$wine_run" "$bin/lodrepack-demo.exe" --profile demo "$(winepath -w "$archive")" >/dev/null
cp "$archive" "$work/source.lod"
cp "$archive" "$work/no/a.lod"

# A whole run, started from another folder: every box answered with its default button.
whole_run() {
  start_main_window "$work"
  click_start_button &&
    answer '^Внимание!$' Return &&
    open_archive "$(winepath -w "$archive")" &&
    answer '^1 Этап$' Return &&
    answer '^2 Этап$' Return && # the run goes on once the unpacker has ended
    answer '^3 Этап$' Return &&
    answer '^3 Этап$' Return &&
    answer '^Конец$' Return &&
    close_main_window
}
check "a whole run ends with Конец and the main window closes" whole_run
check "only lod.lod is added" test "$(listing "$work/game data")" = "lod.lod my sprites.lod "
check "lod.lod has the source's header" cmp -s -n 92 "$work/game data/lod.lod" "$work/source.lod"
size=$(stat -c %s "$work/game data/lod.lod" 2>/dev/null || echo 0)
check "lod.lod holds the index area and the members, compressed" \
  test "$size" -gt 320092 -a "$size" -lt "$(stat -c %s "$work/source.lod")"
check "the source is unchanged" cmp -s "$archive" "$work/source.lod"

# No to the notice: no open-archive dialog, and the main window still takes Alt+F4.
declined_run() {
  start_main_window "$work/no"
  click_start_button &&
    answer '^Внимание!$' alt+n &&
    close_main_window
}
check "No ends the run" declined_run
check "No touches nothing" test "$(listing "$work/no")" = "a.lod "
check "No leaves the archive as it was" cmp -s "$work/no/a.lod" "$work/source.lod"

echo "$passes passed, $failures failed"
test "$failures" = 0
