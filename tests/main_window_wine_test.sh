#!/usr/bin/env bash
# End-to-end tests of the Win32 window, lodrepack.exe, under wine on an X server of our own with a
# plain window manager (openbox: without one, wine waits about two seconds for a window manager
# whenever a window hides, and the main window answers nothing meanwhile). A user played by
# xdotool clicks the start button, answers each box and the open-archive dialog, and closes the
# main window. On a bigger archive window_watch.exe looks at the window every 100 ms while it
# works: whether it answers, what the button and the title show; and it closes the window while
# the run packs. text_box_check.exe looks at the boxes the program shows its help and a wrong
# command line in.
#   main_window_wine_test.sh BIN_DIR WINE_RUN   (WINE_RUN is cmake/wine-run)
# Each step waits for what it needs (a window, a window gone, the program's end) and acts once;
# every wait is bounded, generously, so that a window that never shows fails the case rather
# than hanging the test run; everything started here is stopped on the way out. The test stops
# the wineserver of its prefix, so ctest gives it a prefix of its own.
set -uo pipefail
bin=$(cd "$1" && pwd)
wine_run=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
: "${WINEPREFIX:=${TMPDIR:-/tmp}/lodrepack-wine-$(id -u)}" # the prefix wine-run uses
export WINEPREFIX
export LC_ALL=C.UTF-8 # wine's own dialogs in English: the file dialog is "Open"
unset LANGUAGE
work=$(mktemp -d "${TMPDIR:-/tmp}/lodrepack-main-window-test.XXXXXX")
xvfb_pid=""
wm_pid=""
app_pid=""
watch_pid=""
failures=0
passes=0

cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  [ -n "$watch_pid" ] && kill "$watch_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && wineserver -k 2>/dev/null
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# Ends a main window and a watcher that a failed case left behind.
stop_main_window() {
  if [ -n "$watch_pid" ]; then
    kill "$watch_pid" 2>/dev/null
    wait "$watch_pid" 2>/dev/null
    watch_pid=""
  fi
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
# An absolute path as wine's drive Z: shows it, which every prefix maps to the root.
windows_path() { local path=${1//\//\\} && printf 'Z:%s\n' "$path"; }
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
wineserver -k 2>/dev/null
timeout 60 wineserver -w 2>/dev/null
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
poll 20 test -s "$work/display" || { echo "Xvfb did not start:" && cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(cat "$work/display")"
openbox >"$work/openbox.log" 2>&1 &
wm_pid=$!
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
poll 20 wm_running || { echo "openbox did not start:" && cat "$work/openbox.log"; exit 1; }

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
# The visible window of that title (a regular expression), once it shows. Asked again and
# again rather than with --sync, which gives up at an X error, as when a window goes while it
# searches.
found=""
find_window() {
  found=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1) && [ -n "$found" ]
}
window() {
  poll 60 find_window "$1" || stuck "no window \"$1\"" || return 1
  echo "$found"
}
gone() { ! xwininfo -id "$1" 2>/dev/null | grep -q IsViewable; }
# Gives the window the focus with a click in its corner, as a user would, does the rest once it
# has the focus, and waits for the window to go. The window has the X focus once wine has taken
# it as its foreground window (wine sets the X focus itself when the window manager offers it);
# keys sent before that would go to the window that had it.
focused() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }
act() { # act WINDOW WHAT COMMAND...
  local w=$1 what=$2
  shift 2
  xdotool mousemove --window "$w" 1 1 click 1
  poll 60 focused "$w" || stuck "\"$(xdotool getwindowname "$w")\" never took the focus" || return 1
  "$@"
  poll 60 gone "$w" || stuck "\"$(xdotool getwindowname "$w")\" stays after $what"
}
answer() { # answer TITLE KEY...
  local w
  w=$(window "$1") || return 1
  shift
  act "$w" "$*" xdotool key "$@"
}
# Clicks in the open-archive dialog's name field, types the path there and presses Return, as a
# user does; but it types only once the dialog takes keys in that field, and presses Return only
# once the field shows the whole path: keys typed before the window manager and wine have given
# the dialog the focus go to another window, and a path typed then reaches the field cut, or not
# at all (open_dialog_field.exe looks into the dialog, which X cannot). While the dialog stands,
# the path is typed again, a few times at most.
open_archive() {
  local w try middle
  w=$(window '^Open$') || return 1
  for try in 1 2 3; do
    if middle=$("$wine_run" "$bin/open_dialog_field.exe" where | tr -d '\r') &&
      xdotool mousemove ${middle% *} ${middle#* } click 1 &&
      "$wine_run" "$bin/open_dialog_field.exe" focused &&
      xdotool key End shift+Home BackSpace && xdotool type --delay 20 "$1" &&
      "$wine_run" "$bin/open_dialog_field.exe" holds "$1"; then
      xdotool key Return
      poll 60 gone "$w" && return 0
    fi
    gone "$w" && return 0
    echo "typing $1 into \"Open\" again (try $try)" >&2
  done
  stuck "\"Open\" stays after typing $1 $try times"
}
ended() { ! kill -0 "$app_pid" 2>/dev/null; }
start_main_window() { # start_main_window FOLDER [ARGUMENT...]: in FOLDER, as from a shortcut there
  local folder=$1
  shift
  (cd "$folder" && exec "$wine_run" "$bin/lodrepack.exe" "$@") &
  app_pid=$!
}
click_start_button() {
  local w WIDTH HEIGHT
  w=$(window '^LOD Repack$') || return 1
  eval "$(xdotool getwindowgeometry --shell "$w" | grep -E '^(WIDTH|HEIGHT)=')"
  xdotool mousemove --window "$w" $((WIDTH / 2)) $((HEIGHT / 2)) click 1
}
# Closes the main window with Alt+F4 once it has the focus, clicking first beside the button;
# true when the program then ends with the exit status given (0 unless given: its last run ended
# with no error).
close_main_window() { # close_main_window [STATUS]
  local w status
  w=$(window '^LOD Repack$') || return 1
  xdotool mousemove --window "$w" 66 51 click 1
  poll 60 focused "$w" || stuck "the main window never took the focus" || return 1
  xdotool key alt+F4
  poll 60 ended || stuck "the main window stays after Alt+F4" || return 1
  wait "$app_pid"
  status=$?
  app_pid=""
  [ "$status" = "${1:-0}" ] || { echo "the program exited with $status" >&2 && return 1; }
}

# A prefix not made yet is made here, on our display, before the first program of the test, and
# the test goes on once wineboot and every program it started have ended (wine-run waits for
# them); the bound only keeps a wineboot that hangs from holding the test.
if [ ! -d "$WINEPREFIX" ]; then
  made=$(date +%s)
  timeout 300 "$wine_run" cmd.exe /c exit >/dev/null 2>&1 ||
    { echo "the wine prefix $WINEPREFIX was not made within 300 s"; exit 1; }
  echo "the wine prefix made in $(($(date +%s) - made)) s"
fi

mkdir -p "$work/game data" "$work/no"
archive="$work/game data/my sprites.lod"
"$wine_run" "$bin/lodrepack-demo.exe" --profile demo "$(windows_path "$archive")" >/dev/null
cp "$archive" "$work/source.lod"
cp "$archive" "$work/no/a.lod"

# Wine puts a window created at CW_USEDEFAULT in the screen's top-left corner: the main window
# opens in the middle of the screen instead (within a title bar's height of it).
in_the_middle() {
  local w x y width height screen_width screen_height
  start_main_window "$work"
  w=$(window '^LOD Repack$') || return 1
  read -r x y width height < <(xwininfo -id "$w" | awk '/Absolute upper-left X/ { x = $NF }
    /Absolute upper-left Y/ { y = $NF } /Width:/ { w = $NF } /Height:/ { h = $NF }
    END { print x, y, w, h }')
  read -r screen_width screen_height < <(xwininfo -root | awk '/Width:/ { w = $NF }
    /Height:/ { h = $NF } END { print w, h }')
  close_main_window || return 1
  local dx=$((x + width / 2 - screen_width / 2)) dy=$((y + height / 2 - screen_height / 2))
  [ "${dx#-}" -le 40 ] && [ "${dy#-}" -le 40 ] && return 0
  echo "the main window's middle is at $((x + width / 2)),$((y + height / 2))" \
    "on a screen of ${screen_width}x$screen_height" >&2
  return 1
}
check "the main window opens in the middle of the screen" in_the_middle

# A whole run, started from another folder: every box answered with its default button.
whole_run() {
  start_main_window "$work"
  click_start_button &&
    answer '^Внимание!$' Return &&
    open_archive "$(windows_path "$archive")" &&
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

# Started with an archive, as Windows starts it for one dropped on the program's icon: the notice
# comes up with no click, and after Yes the run goes on with that archive, «1 Этап» next, with no
# open-archive dialog before it.
mkdir -p "$work/given"
cp "$work/source.lod" "$work/given/given.lod"
no_open_dialog() { ! find_window '^Open$'; }
given_run() {
  start_main_window "$work" "$(windows_path "$work/given/given.lod")"
  answer '^Внимание!$' Return &&
    window '^1 Этап$' >/dev/null &&
    no_open_dialog &&
    answer '^1 Этап$' Return &&
    answer '^2 Этап$' Return &&
    answer '^3 Этап$' Return &&
    answer '^3 Этап$' Return &&
    answer '^Конец$' Return &&
    close_main_window
}
check "an archive given on the command line is repacked with no click and no dialog" given_run
check "and lod.lod is beside it" test "$(listing "$work/given")" = "given.lod lod.lod "

# Started with a folder for its archive: the run's «Ошибка» box comes up at once, with no notice
# before it, and the main window stays for the next run; closed, it exits 1, so that a script that
# started it and waited for it can tell.
refused_given() {
  start_main_window "$work" "$(windows_path "$work/no")"
  answer '^Ошибка$' Return &&
    ! find_window '^Внимание!$' &&
    close_main_window 1
}
check "a folder given for the archive is refused at once, with no notice, and then exit 1" \
  refused_given

# --version, with no console to print to, says it in a box and ends without the main window.
version_box() {
  local status
  start_main_window "$work" --version
  answer '^LOD Repack$' Return || return 1
  poll 60 ended || { stuck "the program stays after its version"; return 1; }
  wait "$app_pid"
  status=$?
  app_pid=""
  [ "$status" = 0 ]
}
check "--version shows a box and ends" version_box

# So does --help, and a wrong command line, which says what is wrong, exit 2.
box_and_end() { # box_and_end STATUS ARGUMENT...
  local expected=$1 status
  shift
  start_main_window "$work" "$@"
  answer '^LOD Repack$' Return || return 1
  poll 60 ended || { stuck "the program stays after its box"; return 1; }
  wait "$app_pid"
  status=$?
  app_pid=""
  [ "$status" = "$expected" ] || { echo "exit status $status" >&2 && return 1; }
}
check "--help shows a box and ends" box_and_end 0 --help
check "a second archive is told in a box, exit 2" box_and_end 2 a.lod b.lod
check "an unknown option is told in a box, exit 2" box_and_end 2 --frobnicate
# The help's box and the wrong command line's keep their texts' own lines, none wrapped, within
# the box and the screen.
check "the boxes of text keep their lines" "$wine_run" "$bin/text_box_check.exe"

# A run long enough to watch: the packing of this archive takes some seconds under wine.
big="$work/big.lod"
"$wine_run" "$bin/lodrepack-demo.exe" --profile watch "$(windows_path "$big")" >/dev/null
mkdir -p "$work/watched" "$work/stopped"
cp "$big" "$work/watched/big.lod"
cp "$big" "$work/stopped/big.lod"

start_watch() { # start_watch LOG [window_watch's options]
  local log=$1
  shift
  "$wine_run" "$bin/window_watch.exe" "$@" >"$log" 2>&1 &
  watch_pid=$!
}
watch_ended() { ! kill -0 "$watch_pid" 2>/dev/null; }
# The watcher's exit status, once it has seen the window go. It ends by itself then, or at its
# own limits; the bound here only keeps a watcher that hangs from holding the test.
watch_status() {
  local status
  poll 300 watch_ended || { echo "the watcher stays" >&2 && return 1; }
  wait "$watch_pid"
  status=$?
  watch_pid=""
  return "$status"
}
# check, and what the watcher saw when it fails.
check_watched() { # check_watched NAME LOG CONDITION...
  local name=$1 log=$2 before=$failures
  shift 2
  check "$name" "$@"
  [ "$failures" = "$before" ] || { echo "window_watch saw:" && sed 's/^/  /' "$log"; }
}
# Every message answered from the run's first progress on, while the run works and its boxes come
# and go, until the window has gone: none went unanswered for the watcher's hang limit. That the
# answers came while the run worked, not after it, progress_shown tells: the window showed the
# run's percentages as they rose.
answered_while_working() {
  awk -F'\t' '{ sub(/\r$/, "") } $2 == "…" { working = 1 } working && $2 == "unanswered" { late++ }
    /^calls [1-9]/ { ended = 1 } END { exit !(working && ended && !late) }' "$1"
}
# What the watcher saw, in order: «Запуск» and "LOD Repack" until the run can tell its progress;
# "…" and "Распаковка — LOD Repack" while the unpacker works; then "N %" on the button and
# "Упаковка: N % — LOD Repack" as the title, at least two rising percentages, maybe "Проверка"
# likewise; and «Запуск» and "LOD Repack" again, last. Says what did not fit.
progress_shown() {
  awk -F'\t' '
    function fail(why) { if (bad == "") bad = why ": " $0 }
    { sub(/\r$/, "") }
    NF != 3 || $2 ~ /^(unanswered|sent|answered|asked)$/ { next }
    phase == 4 { fail("shown after the run"); next }
    $2 == "Запуск" && $3 == "LOD Repack" {
      if (phase == 1) fail("idle while unpacking")
      if (phase >= 2) phase = 4
      next
    }
    $2 == "…" && $3 == "Распаковка — LOD Repack" {
      if (phase != 0) fail("unpacking again")
      phase = 1
      next
    }
    {
      step = $3; sub(/: .*/, "", step)
      percent = $3; sub(/^[^:]*: /, "", percent); sub(/ % — LOD Repack$/, "", percent)
      if (percent !~ /^[0-9]+$/ || $3 != step ": " percent " % — LOD Repack" ||
          $2 != percent " %") { fail("not a step with its percentage"); next }
      if (step == "Упаковка") {
        if (phase != 1 && phase != 2) fail("packing out of turn")
        if (phase == 2 && percent + 0 <= last) fail("packing went back")
        phase = 2
        packing++
      } else if (step == "Проверка") {
        if (phase != 2 && phase != 3) fail("checking out of turn")
        if (phase == 3 && percent + 0 <= last) fail("checking went back")
        phase = 3
      } else {
        fail("an unknown step")
      }
      last = percent + 0
    }
    END {
      if (bad == "" && packing < 2) bad = "fewer than two percentages while packing"
      if (bad == "" && phase != 4) bad = "not «Запуск» again at the end"
      if (bad != "") { print "progress: " bad > "/dev/stderr"; exit 1 }
    }' "$1"
}

# A whole run, watched; the window is closed twice while it packs, and No goes on with the run.
# Were the second close to ask again, the run would wait for that answer, and no «3 Этап» come.
watched_run() {
  start_main_window "$work"
  start_watch "$work/watched.log" --close-when-title Упаковка
  click_start_button &&
    answer '^Внимание!$' Return &&
    open_archive "$(windows_path "$work/watched/big.lod")" &&
    answer '^1 Этап$' Return &&
    answer '^2 Этап$' Return &&
    answer '^3 Этап$' Return &&
    answer '^Внимание!$' alt+n &&
    answer '^3 Этап$' Return &&
    answer '^Конец$' Return &&
    close_main_window &&
    watch_status
}
check "a watched run, closed and answered No, ends with Конец" watched_run
check_watched "the window answered every message while the run worked" \
  "$work/watched.log" answered_while_working "$work/watched.log"
check_watched "the button and the title showed the progress" "$work/watched.log" \
  progress_shown "$work/watched.log"
check "closed and answered No, the run made lod.lod" \
  test "$(listing "$work/watched")" = "big.lod lod.lod "

# Closed twice while it packs and answered Yes by the watcher, which closes the window once more
# right behind its answer: the run stops where it waits, the folder is as it was, the program
# ends, and the last close asks nothing (a question would wait for an answer, and the watcher
# says so).
snapshot() { (cd "$1" && ls -A && sha256sum -- *); }
snapshot "$work/stopped" >"$work/stopped.before"
stopped_run() {
  local status
  start_main_window "$work"
  start_watch "$work/stopped.log" --close-when-title Упаковка --answer-yes
  click_start_button &&
    answer '^Внимание!$' Return &&
    open_archive "$(windows_path "$work/stopped/big.lod")" &&
    answer '^1 Этап$' Return &&
    answer '^2 Этап$' Return &&
    answer '^3 Этап$' Return || return 1
  poll 120 ended || { stuck "the program stays after Yes"; return 1; }
  wait "$app_pid"
  status=$?
  app_pid=""
  [ "$status" = 0 ] || { echo "the program exited with $status" >&2; return 1; }
  watch_status
}
check "closed while packing and answered Yes, the program ends" stopped_run
# The last the watcher saw was the packing, short of its end.
stopped_while_packing() {
  awk -F'\t' '{ sub(/\r$/, "") } NF == 3 && $2 !~ /^(unanswered|sent|answered|asked)$/ { last = $3 }
    END { exit !(last ~ /^Упаковка: [0-9] % / || last ~ /^Упаковка: [0-9][0-9] % /) }' "$1"
}
check_watched "the stop came while the run packed" "$work/stopped.log" \
  stopped_while_packing "$work/stopped.log"
# Closed once more right behind Yes, the window asked nothing again.
asked_nothing_more() {
  [ "$(grep -c 'sent.WM_CLOSE' "$1")" = 3 ] && grep -q 'answered.Yes' "$1" && ! grep -q 'asked.again' "$1"
}
check_watched "closed again after Yes, the window asked nothing" "$work/stopped.log" \
  asked_nothing_more "$work/stopped.log"
check_watched "the window answered every message while the run stopped" \
  "$work/stopped.log" answered_while_working "$work/stopped.log"
check "a stopped run leaves the folder as it was" \
  cmp -s "$work/stopped.before" <(snapshot "$work/stopped")

# A console run killed while its unpacker works leaves its journal in the folder (true), as
# killed_run_test.sh kills it; false when the run ended before the kill reached it.
leave_killed_run() { # leave_killed_run ARCHIVE
  local pid shown
  rm -f "$work/out" && mkfifo "$work/out"
  (cd "$work" && exec "$wine_run" "$bin/lodrepack-cli.exe" --yes \
    "$(windows_path "$1")" >"$work/out" 2>/dev/null) &
  pid=$!
  while IFS= read -r shown; do
    case $shown in "2 Этап"*) kill -KILL "$pid" && break ;; esac
  done <"$work/out"
  wait "$pid" 2>/dev/null
  [ "$?" = 137 ]
}
# The window started in that folder with the archive given gives the folder back first, on a
# thread of its own: while the recovery's box is up the main window's title says so, and the
# run on the archive given starts only once the recovery has ended (its notice, answered No).
mkdir -p "$work/killed"
cp "$big" "$work/killed/k.lod"
printf 'an older result' >"$work/killed/lod.lod"
snapshot "$work/killed" >"$work/killed.before"
recovered_start() {
  start_main_window "$work/killed" "$(windows_path "$work/killed/k.lod")"
  window '^Возврат папки — LOD Repack$' >/dev/null &&
    answer '^Внимание!$' Return &&
    window '^LOD Repack$' >/dev/null &&
    answer '^Внимание!$' alt+n &&
    close_main_window
}
if leave_killed_run "$work/killed/k.lod"; then
  check "a killed run's folder is given back at the start, and then the run given starts" \
    recovered_start
  check "the folder given back is as it was before the killed run" \
    cmp -s "$work/killed.before" <(snapshot "$work/killed")
else
  echo "SKIPPED: the console run ended before it could be killed; no recovery to watch"
fi

echo "$passes passed, $failures failed"
test "$failures" = 0
