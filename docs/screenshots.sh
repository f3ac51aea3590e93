#!/usr/bin/env bash
# Takes the README's screenshots of the real programs on an X server of its own:
#   docs/screenshots.sh [LINUX_BIN [WINDOWS_BIN]]   (default build/linux/bin, build/windows/bin)
# window-linux.png is the Qt window under a plain window manager (openbox), run-in-progress.png
# the same window while it packs a large demo archive; window-windows.png and message-box.png
# are lodrepack.exe under wine, which draws the Windows frames itself here (Decorated=N in a
# throw-away prefix).
set -euo pipefail
linux_bin=$(cd "${1:-build/linux/bin}" && pwd)
windows_bin=$(cd "${2:-build/windows/bin}" && pwd)
docs=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/lodrepack-screenshots.XXXXXX")
export WINEPREFIX=$work/prefix WINEDEBUG=-all LC_ALL=C.UTF-8
pids=()
cleanup() {
  [ -d "$WINEPREFIX" ] && wineserver -k 2>/dev/null
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

until_true() { # until_true CONDITION...: waits up to 30 s
  for _ in $(seq 300); do "$@" && return 0; sleep 0.1; done
  echo "timed out: $*" >&2 && return 1
}
window() { # window NAME: the first visible window whose title matches NAME, waiting up to 60 s
  # A search fails now and then with BadWindow when a window goes while it walks the tree.
  local found
  for _ in $(seq 600); do
    found=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1) || found=
    [ -n "$found" ] && echo "$found" && return 0
    sleep 0.1
  done
  echo "no window named $1" >&2 && return 1
}
gone() { ! xdotool getwindowname "$1" >/dev/null 2>&1; }

Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
until_true test -s "$work/display"
export DISPLAY=":$(cat "$work/display")"
openbox >/dev/null 2>&1 &
pids+=($!)
until_true eval 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"'

mkdir "$work/demo"
"$linux_bin/lodrepack-demo" --profile demo "$work/demo/demo.lod" >/dev/null

start_qt() { # start_qt FOLDER: the Qt window started in FOLDER, shown and painted
  (cd "$1" && exec "$linux_bin/lodrepack") &
  qt=$!
  pids+=($qt)
  main_window=$(window '^LOD Repack$')
  sleep 1 # painted
}

# The Qt window with the frame the window manager gives it.
start_qt "$work/demo"
import -frame -window "$main_window" "$docs/window-linux.png"
kill "$qt"
until_true gone "$main_window"

# The Qt window while it packs: the button pressed and every box answered as a user would, with
# the keyboard. Once the title shows the packing, the program is held still for the picture.
mkdir "$work/large"
"$linux_bin/lodrepack-demo" --profile large "$work/large/large.lod" >/dev/null
start_qt "$work/large"
eval "$(xdotool getwindowgeometry --shell "$main_window" | grep -E '^(WIDTH|HEIGHT)=')"
xdotool mousemove --window "$main_window" $((WIDTH / 2)) $((HEIGHT / 2)) click 1
answer() { # answer TITLE KEYS...: waits for the window titled TITLE and types KEYS into it
  local found
  found=$(window "^$1\$")
  sleep 0.5
  xdotool windowactivate --sync "$found" "${@:2}"
}
answer 'Внимание!' key Return # Yes, the default button
answer 'Open' type --delay 20 "$work/large/large.lod" # the open-archive dialog
xdotool key Return
answer '1 Этап' key Return
answer '2 Этап' key Return
answer '3 Этап' key Return
packing() { xdotool getwindowname "$main_window" | grep -q '^Упаковка:'; }
until_true packing
sleep 0.2 # painted
kill -STOP "$qt"
packing || { kill -CONT "$qt"; echo "packing ended before the picture" >&2; exit 1; }
import -frame -window "$main_window" "$docs/run-in-progress.png"
kill -CONT "$qt"
kill "$qt"

# The Win32 window and its opening question, with wine's own Windows frames.
wineboot --init >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
cp /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/" # caption buttons
(cd "$work/demo" && exec wine "$windows_bin/lodrepack.exe") 2>/dev/null &
pids+=($!)
main_window=$(window '^LOD Repack$')
sleep 1
import -window "$main_window" "$docs/window-windows.png"
eval "$(xdotool getwindowgeometry --shell "$main_window" | grep -E '^(WIDTH|HEIGHT)=')"
xdotool mousemove --window "$main_window" $((WIDTH / 2)) $((HEIGHT / 2)) click 1
box=$(window '^Внимание!$')
sleep 1
import -window "$box" "$docs/message-box.png"
ls -l "$docs"/*.png
