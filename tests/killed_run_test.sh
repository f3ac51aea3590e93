#!/usr/bin/env bash
# The console program killed from outside (kill -9 of the program alone; under wine, of the
# Windows program's process) while its unpacker works and once its packing has begun (and a run
# without the unpacker once its packing has begun), then
# started again in that folder: the second start gives the folder back byte for byte and says
# so before it asks anything. The unpacker, which ends with the program that started it, writes
# nothing meanwhile. Then an extract killed once it has written files: the next extract into
# that folder removes them first, says so, and writes every member beside the user's file.
#   killed_run_test.sh BIN_DIR [EMULATOR]   (EMULATOR runs the Windows programs)
set -uo pipefail
bin=$(cd "$1" && pwd)
emulator=${2:-}
exe=""
[ -n "$emulator" ] && exe=.exe
work=$(mktemp -d "${TMPDIR:-/tmp}/lodrepack-killed.XXXXXX")
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/check.sh"

# Every name in the folder with a digest of its bytes.
snapshot() { (cd "$1" && for name in *; do echo "$name $(sha256sum <"$name")"; done); }

# Natively, ten thousand small members, so that the run is still at work when the kill reaches
# it; under wine, where each file costs far more, a few hundred last as long.
profile=many-small
[ -n "$emulator" ] && profile=demo
$emulator "$bin/lodrepack-demo$exe" --profile "$profile" "$(native "$work/source.lod")" >/dev/null
late=0
# OPTIONS|LINE: the run, and the line of its output it is killed at. A run without the unpacker
# (--direct) finds a file of the user's under its temporary archive's name, and sets it aside.
for case in "|2 Этап" "|3 Этап: Анализ" "--direct|3 Этап: Анализ"; do
  options=${case%%|*} line=${case#*|}
  folder="$work/game $RANDOM"
  mkdir -p "$folder"
  cp "$work/source.lod" "$folder/big.lod"
  printf 'an older result' >"$folder/lod.lod"
  printf "the user's own picture" >"$folder/A0000000.PCX"
  printf "the user's readme" >"$folder/readme.txt"
  [ -n "$options" ] && printf "the user's, under a work name" >"$folder/lod.lod.partial"
  before=$(snapshot "$folder")

  # The run's boxes come on stdout, a line each; it is killed as soon as the line shows.
  rm -f "$work/out" && mkfifo "$work/out"
  # shellcheck disable=SC2086 # no options is no word
  (cd "$work" && exec $emulator "$bin/lodrepack-cli$exe" --yes $options \
     "$(native "$folder/big.lod")" >"$work/out" 2>"$work/err") &
  pid=$!
  while IFS= read -r shown; do
    case $shown in "$line"*) kill -KILL "$pid"; break ;; esac
  done <"$work/out"
  wait "$pid" 2>/dev/null
  status=$?
  if [ "$status" != 137 ]; then
    late=1  # the run ended before the kill could reach it
    continue
  fi
  check "${options:-the run} killed at «$line» leaves its journal" test -f "$folder/lodrepack.journal"

  (cd "$work" && echo n | $emulator "$bin/lodrepack-cli$exe" "$(native "$folder/big.lod")" \
     >"$work/out2" 2>"$work/err2")
  check "the next start ends at the notice answered No" test "$?" = 3
  # Windows makes a file of the run's and marks it to go with the process in two steps; a kill
  # between them (which lands there often here, the file being made just after the line waited
  # for) leaves that file unrecorded, and the next start leaves it alone and names it. Then no
  # file of the user's may be lost: each one's bytes stand in the folder still.
  if [ -n "$emulator" ] && grep -q 'программу прервали, когда она создавала файл под этим именем' "$work/err2"; then
    after=$(snapshot "$folder")
    while read -r name digest; do
      check "«$name» is still in the folder, under some name" eval 'grep -qF " $digest" <<<"$after"'
    done <<<"$before"
    continue
  fi
  check "it says what it gave back" grep -q \
    '^Внимание!.*Упаковку архива «big.lod» прервали; программа вернула папку в прежний вид: файлов возвращено на место — 1, ' \
    "$work/err2"
  check "and the folder is as it was before the killed run" test "$(snapshot "$folder")" = "$before"
done
# On Windows a file is recorded just after it is created (it cannot be made nameless first), so a
# kill between the two leaves a file the journal only announced, which the next extract rightly
# leaves alone and names: the whole round below holds on Linux alone.
if [ -n "$emulator" ]; then
  [ "$passes" = 0 ] && [ "$late" = 1 ] && { echo "every run ended before it could be killed"; exit 77; }
  summary
  exit $?
fi
out="$work/extracted $RANDOM"
mkdir -p "$out"
printf "the user's own" >"$out/readme.txt"
(cd "$work" && exec $emulator "$bin/lodrepack-cli$exe" --extract "$(native "$work/source.lod")" \
   "$(native "$out")" >"$work/extract.out" 2>"$work/extract.err") &
pid=$!
while kill -0 "$pid" 2>/dev/null && [ "$(ls "$out" | wc -l)" -lt 20 ]; do :; done
kill -KILL "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
if [ "$?" = 137 ]; then
  check "a killed extract leaves its journal" test -f "$out/lodrepack.extract"
  rm -f "$work/out"
  (cd "$work" && $emulator "$bin/lodrepack-cli$exe" -x -q "$(native "$work/source.lod")" \
     "$(native "$out")" >"$work/out" 2>"$work/err")
  check "the next extract into the folder finishes" test "$?" = 0
  check "saying what it removed first" grep -q \
    "^Внимание! Распаковку в папку «extracted [0-9]*» прервали; программа вернула папку в прежний вид: файлов распаковки удалено — " \
    "$work/err"
  (cd "$work" && $emulator "$bin/lodrepack-cli$exe" -x -q "$(native "$work/source.lod")" \
     "$(native "$work/whole")" >/dev/null 2>&1)
  printf "the user's own" >"$work/whole/readme.txt"
  check "and the folder holds every member and the user's file" diff -r "$work/whole" "$out"
else
  late=1
fi

if [ "$late" = 1 ] && [ "$passes" = 0 ]; then
  echo "every run ended before it could be killed"
  exit 77
fi
summary
