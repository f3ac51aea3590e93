#!/usr/bin/env bash
# The Windows unpacker under wine on a disk that fills: each case mounts a small tmpfs, puts
# extract.dll and an archive on it with a little room or none, and runs `extract.dll -x -o`
# there (-o: a file of the user's under a member's name is written over).
# The unpacker must exit with 1, name the member that did not fit in one line on stderr and
# leave nothing of its own: the disk holds the archive and extract.dll, as before the run. A C
# library may report a write that the full disk cut short as done; this catches an unpacker that
# believes it.
#   unpacker_full_disk_test.sh BIN_DIR EMULATOR   (EMULATOR is cmake/wine-run)
# The tmpfs is mounted where wineserver sees it, and unmounted on every way out. Without the
# right to mount, the test says why it is skipped and exits 77, which ctest reports as a skip.
set -uo pipefail
bin=$(cd "$1" && pwd)
emulator=$2
case $emulator in */*) emulator=$(cd "$(dirname "$emulator")" && pwd)/$(basename "$emulator") ;; esac
work=$(mktemp -d "${TMPDIR:-/tmp}/lodrepack-full-disk-test.XXXXXX")
disk=$work/disk
mounted=""
source "$(dirname "$0")/check.sh"

unmount() {
  [ -n "$mounted" ] || return 0
  umount "$disk" 2>/dev/null || umount -l "$disk"
  mounted=""
}
cleanup() {
  unmount
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

pages() { echo $((($1 + 4095) / 4096 * 4096)); }

# archive OUT NAME:SIZE...: an archive of members stored as is, each SIZE bytes of its name.
archive() {
  local out=$1 member name size count offset
  shift
  le() { # le VALUE BYTES: an unsigned little-endian number
    local i
    for ((i = 0; i < $2; i++)); do printf "\\$(printf %03o $((($1 >> (8 * i)) & 255)))"; done
  }
  count=$#
  offset=$((92 + 32 * count))
  {
    printf 'TESTLOD\0'
    le "$count" 2
    head -c 82 /dev/zero
    for member in "$@"; do
      name=${member%%:*} size=${member##*:}
      printf '%s' "$name"
      head -c $((12 - ${#name})) /dev/zero
      le 0 4; le "$offset" 4; le "$size" 4; le 0 4; le 0 4
      offset=$((offset + size))
    done
    for member in "$@"; do yes "${member%%:*}" | head -c "${member##*:}"; done
  } >"$out"
}

# run_case LABEL ROOM FAILING USER_FILE NAME:SIZE...: unpacks on a disk with ROOM bytes free
# beside the archive, extract.dll and USER_FILE (a file of the user's under a member's name, which
# the unpacker writes over and then takes away; "-" for none); FAILING is the member expected to
# find no room.
run_case() {
  local label=$1 room=$2 failing=$3 user_file=$4 size status
  shift 4
  archive "$work/sprites.lod" "$@"
  size=$(($(pages "$(stat -c %s "$bin/extract.dll")") + $(pages "$(stat -c %s "$work/sprites.lod")") + room))
  [ "$user_file" = - ] || size=$((size + 4096))
  mkdir -p "$disk"
  if ! mount -t tmpfs -o "size=$size" tmpfs "$disk" 2>"$work/mount.err"; then
    echo "skipped: cannot mount a tmpfs: $(tr '\n' ' ' <"$work/mount.err")"
    exit 77
  fi
  mounted=yes
  cp "$bin/extract.dll" "$work/sprites.lod" "$disk/"
  [ "$user_file" = - ] || echo "the user's own" >"$disk/$user_file"
  (cd "$disk" && $emulator ./extract.dll -x -o sprites.lod) >"$work/out" 2>"$work/err"
  status=$?
  check "$label: exits 1" test "$status" = 1
  check "$label: names $failing" grep -q "^Не удалось записать файл «$failing»: " "$work/err"
  check "$label: one line on stderr" test "$(wc -l <"$work/err")" = 1
  check "$label: nothing on stdout" test ! -s "$work/out"
  check "$label: nothing left" test "$(listing "$disk")" = "extract.dll sprites.lod "
  [ "$failures" = 0 ] || { echo "stderr: $(cat "$work/err")"; echo "left: $(listing "$disk")"; }
  unmount
}

# Each member fits the stream's buffer, so that its bytes reach the disk only as its file is
# closed; the C library said nothing of the room that was not there.
run_case "no room, small members" 0 a.txt - a.txt:3000 b.txt:40000
# A member after one that fits, and is written over a file of the user's, is far larger than the
# room left.
run_case "a member larger than the room" $((1 << 20)) MAP01.PCX first.txt \
  first.txt:4096 MAP01.PCX:3145728 MAP02.PCX:100000

summary
