#!/usr/bin/env bash
# Every program says the project's one version with --version, on stdout, exit 0; the unpacker's
# own command line (`extract.dll -x ARCHIVE`) goes on as before beside it.
#   version_test.sh BIN_DIR VERSION [EMULATOR]   (EMULATOR runs the Windows programs)
set -uo pipefail
bin=$(cd "$1" && pwd)
version=$2
emulator=${3:-}
exe=""
[ -n "$emulator" ] && exe=.exe
work=$(mktemp -d "${TMPDIR:-/tmp}/lodrepack-version-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/check.sh"

# says_version FILE NAME: FILE --version prints "NAME VERSION" alone on stdout, nothing on
# stderr, and exits 0. The window is asked without a display: it must not need one for this.
says_version() {
  (cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
    $emulator "$bin/$1" --version) >"$work/out" 2>"$work/err"
  local status=$?
  local said
  said=$(tr -d '\r' <"$work/out")
  [ "$status" = 0 ] && [ "$said" = "$2 $version" ] && [ ! -s "$work/err" ] && return 0
  echo "$1 --version: exit status $status, stdout «$said», stderr «$(cat "$work/err")»" >&2
  return 1
}
check "lodrepack-cli --version" says_version "lodrepack-cli$exe" lodrepack-cli
check "extract.dll --version" says_version extract.dll extract.dll
# The Win32 window shows its version in the file's properties (version_info_test).
if [ -z "$emulator" ]; then
  check "lodrepack --version" says_version lodrepack lodrepack
  # Its help likewise, with no display and no window, in 80 columns.
  (cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$bin/lodrepack" --help) \
    >"$work/out" 2>"$work/err"
  check "lodrepack --help prints the help and exits 0" test "$?" = 0 -a ! -s "$work/err"
  check "which starts with the usage" grep -q '^использование: lodrepack \[АРХИВ\]$' "$work/out"
  check "and fits 80 columns" test "$(LC_ALL=C.UTF-8 wc -L <"$work/out")" -le 80
fi

# The unpacker's usage names both command lines; a wrong one still exits 2.
(cd "$work" && $emulator "$bin/extract.dll") </dev/null >"$work/out" 2>"$work/err"
check "extract.dll alone exits 2" test "$?" = 2
check "and its usage names -x" grep -q '^использование: extract.dll -x \[-o\] АРХИВ' "$work/err"
check "and --help and --version" grep -q '^ *extract.dll --help | --version' "$work/err"
(cd "$work" && $emulator "$bin/extract.dll" --version more) </dev/null >"$work/out" 2>"$work/err"
check "extract.dll --version with more exits 2" test "$?" = 2

# extract.dll -x ARCHIVE unpacks into the current folder as it did.
mkdir -p "$work/unpack"
$emulator "$bin/lodrepack-demo$exe" --profile demo "$(native "$work/unpack/sprites.lod")" >/dev/null
(cd "$work/unpack" && $emulator "$bin/extract.dll" -x sprites.lod) >"$work/out" 2>"$work/err"
check "extract.dll -x exits 0, saying nothing" test "$?" = 0 -a ! -s "$work/err"
check "and writes the members beside the archive" test "$(ls -A "$work/unpack" | wc -l)" -gt 1

summary
