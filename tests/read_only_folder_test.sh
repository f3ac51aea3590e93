#!/usr/bin/env bash
# A game folder the run may not write to (a read-only disk here, as a folder under Program Files
# is to a user without elevation): lodrepack-cli says so and what to do, in its own words on
# both builds, before it asks anything, exits 1 and leaves the folder as it was. Linux tells the
# read-only disk as such; wine gives the Windows build no word of it, which tells a folder it may
# not write to.
#   read_only_folder_test.sh BIN_DIR [EMULATOR]   (EMULATOR runs the Windows programs)
# The disk is a tmpfs mounted where wine sees it, and unmounted on every way out. Without the
# right to mount, the test says why it is skipped and exits 77, which ctest reports as a skip.
set -uo pipefail
bin=$(cd "$1" && pwd)
emulator=${2:-}
case $emulator in */*) emulator=$(cd "$(dirname "$emulator")" && pwd)/$(basename "$emulator") ;; esac
exe=""
[ -n "$emulator" ] && exe=.exe
work=$(mktemp -d "${TMPDIR:-/tmp}/lodrepack-read-only-test.XXXXXX")
disk=$work/game
mounted=""
source "$(dirname "$0")/check.sh"
cleanup() {
  [ -z "$mounted" ] || umount "$disk" 2>/dev/null || umount -l "$disk"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

mkdir -p "$disk"
if ! mount -t tmpfs -o size=8m tmpfs "$disk" 2>"$work/mount.err"; then
  echo "skipped: cannot mount a tmpfs: $(tr '\n' ' ' <"$work/mount.err")"
  exit 77
fi
mounted=yes
$emulator "$bin/lodrepack-demo$exe" --profile demo "$(native "$disk/sprites.lod")" >/dev/null
mount -o remount,ro "$disk"
before=$(cd "$disk" && ls -l --time-style=+%s)

# Without --yes: a question asked would find its input ended (exit 3).
(cd "$work" && $emulator "$bin/lodrepack-cli$exe" "$(native "$disk/sprites.lod")") \
  </dev/null >"$work/out" 2>"$work/err"
status=$?
check "exits 1" test "$status" = 1
# Each platform's advice: on Linux the folder named whole, which is where to copy from.
if [ -n "$emulator" ]; then
  refusal='«game»: нет права писать в эту папку; запустите программу с правом записи в неё (например, от имени администратора)'
else
  refusal="«$disk»: диск, на котором лежит эта папка, подключён только для чтения; скопируйте папку игры туда"
fi
check "says the folder may not be written to" grep -qF \
  "Ошибка: Не удалось начать упаковку в папке $refusal" "$work/out" "$work/err"
check "before it asks anything" eval '! grep -q "Внимание!\|\[д/Н\]" "$work/out" "$work/err"'
check "the folder is as it was" test "$(cd "$disk" && ls -l --time-style=+%s)" = "$before"
[ "$failures" = 0 ] || { echo "stdout: $(cat "$work/out")"; echo "stderr: $(cat "$work/err")"; }
summary
