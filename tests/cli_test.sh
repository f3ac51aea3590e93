#!/usr/bin/env bash
# End-to-end tests of lodrepack-cli: the real program, the real unpacker, a generated archive.
# Whole runs, answers, archives refused, --list, --test and --compare, help; what it does with
# signals, terminals, readers and wrong command lines is cli_streams_test.sh's.
#   cli_test.sh BIN_DIR [EMULATOR]   (EMULATOR runs the Windows programs, e.g. cmake/wine-run)
# shellcheck source=tests/cli_common.sh
source "$(dirname "$0")/cli_common.sh"

mkdir -p "$work/game data" "$work/bad"
cp "$work/no/a.lod" "$work/game data/my sprites.lod"

# A whole run from another folder, the archive's name holding a space.
cli --yes "$(native "$work/game data/my sprites.lod")" >"$work/out" 2>"$work/err"
status=$?
check "finished run exits 0" test "$status" = 0
check "finished run ends with Конец" grep -q '^Конец: Все прошло успешно оптимизация завершена.' "$work/out"
# The summary: into a file, one whole line, for a script to take (on a terminal it is wrapped to
# 80 columns: cli_streams_test.sh).
summary_text=$(sed -n '/^Итог: /,$p' "$work/out" | tr -d '\r' | tr '\n' ' ')
check "and a summary line" grep -qE '^Итог: архив «my sprites.lod» [0-9,]+ [КМ]Б → «lod.lod» [0-9,]+ [КМ]Б \([0-9]+ %\); сжато: [0-9]+ элемент(а|ов)?, перенесено как есть: [0-9]+ элемент(а|ов)?; за [0-9]+,[0-9] с $' <<<"$summary_text"
# Every line at most 80 characters (counted as characters, not bytes).
fits_80_columns() { # fits_80_columns FILE
  [ "$(tr -d '\r' <"$1" | LC_ALL=C.UTF-8 wc -L)" -le 80 ] || { cat "$1" >&2 && return 1; }
}
check "the summary is one whole line in a file" test "$(sed -n '/^Итог: /,$p' "$work/out" | wc -l)" = 1
check "only lod.lod is added" test "$(listing "$work/game data")" = "lod.lod my sprites.lod "
check "stderr holds only the question, answered" test "$(tail -n 1 "$work/err" | tr -d '\r')" = "[д/Н] д" -a "$(wc -l <"$work/err")" = 2

# The run without the unpacker: the same lod.lod byte for byte, and a user's file under a
# member's name left alone, with nothing else written.
mkdir -p "$work/direct"
cp "$work/game data/my sprites.lod" "$work/direct/my sprites.lod"
first_member=$(cli --list "$(native "$work/direct/my sprites.lod")" | sed -n 2p | awk '{print $1}' | tr -d '\r')
printf 'mine' >"$work/direct/$first_member"
cli --yes --direct "$(native "$work/direct/my sprites.lod")" >"$work/out" 2>"$work/err"
check "--direct exits 0" test "$?" = 0
check "--direct makes the very lod.lod of the unpacker's run" cmp -s "$work/direct/lod.lod" "$work/game data/lod.lod"
check "--direct says it takes the members from the archive" grep -q '^Без распаковки: ' "$work/out"
check "--direct writes nothing else" test "$(listing "$work/direct")" = "$first_member lod.lod my sprites.lod "
check "--direct leaves the user's file" test "$(cat "$work/direct/$first_member")" = mine

# An edit: a member replaced by a file, one left out, one renamed, into a new lod.lod that
# --test finds whole; the source and the user's files unchanged.
mkdir -p "$work/edit/mods"
cp "$work/game data/my sprites.lod" "$work/edit/my sprites.lod"
names=$(cli --list "$(native "$work/edit/my sprites.lod")" | sed -n '2,4p' | awk '{print $1}' | tr -d '\r')
read -r first second third <<<"$(echo $names)"
printf 'replaced' >"$work/edit/mods/$first"
cli --yes --put "$(native "$work/edit/mods/$first")" --delete "$second" --rename "$third:renamed.pcx" \
  "$(native "$work/edit/my sprites.lod")" >"$work/out" 2>"$work/err"
check "an edit exits 0" test "$?" = 0
check "an edit says what it changes" grep -q '^Изменение: .*заменено 1 элемент, добавлено 0 элементов, удалено 1 элемент, переименовано 1 элемент' "$work/out"
cli --list "$(native "$work/edit/lod.lod")" >"$work/list"
check "the put file replaces its member, lower-cased" grep -qi "^${first,,} *8 " "$work/list"
check "the deleted member is gone" eval "! grep -qi '^$second ' '$work/list'"
check "the renamed member is there" grep -q '^renamed.pcx ' "$work/list"
cli --test "$(native "$work/edit/lod.lod")" >/dev/null 2>&1
check "the edited archive tests whole" test "$?" = 0
check "an edit writes only lod.lod" test "$(listing "$work/edit")" = "lod.lod mods my sprites.lod "
cli --yes --delete nothing.pcx "$(native "$work/edit/my sprites.lod")" >"$work/out" 2>"$work/err"
check "an edit refused exits 1" test "$?" = 1
check "and says why" grep -q 'Не удалось изменить архив «my sprites.lod»: элемента «nothing.pcx» в архиве нет' "$work/err"

# Answering No.
echo n | cli "$(native "$work/no/a.lod")" >"$work/out" 2>&1
check "No exits 3" test "$?" = 3
check "No touches nothing" test "$(listing "$work/no")" = "a.lod "

# A truncated archive.
head -c 200 "$work/game data/my sprites.lod" >"$work/bad/cut.lod"
cli --yes "$(native "$work/bad/cut.lod")" >"$work/out" 2>"$work/err"
check "bad archive exits 1" test "$?" = 1
check "bad archive names the file, and says it is no archive" grep -q '^Ошибка: Не удалось проверить архив «cut.lod»: это не LOD-архив или он повреждён: файл короче своего оглавления' "$work/err"
check "bad archive touches nothing" test "$(listing "$work/bad")" = "cut.lod "

# Answers read from stdin: Yes goes on to a run that finishes (exit 0: without the unpacker, for
# speed, its lod.lod taken away after each), No ends the run (exit 3), and so does Enter alone, as
# the prompt «[д/Н]» says; anything else is asked again. (Every form an answer may take is tried
# in-process, by console_answer_test.)
mkdir -p "$work/asked"
cp "$work/game data/my sprites.lod" "$work/asked/a.lod"
asked=$(native "$work/asked/a.lod")
ask() { # ask ARGUMENT...: a run without the unpacker on the asked archive, its lod.lod taken away
  cli --direct "$@" "$asked"
  local status=$?
  rm -f "$work/asked/lod.lod"
  return "$status"
}
answered() { # answered EXPECTED ANSWER: the exit status, and what was printed when it is wrong
  printf '%s\n' "$2" | ask >"$work/answer.out" 2>&1
  local status=$?
  [ "$status" = "$1" ] || { echo "exit status $status:" && cat "$work/answer.out"; } >&2
  [ "$status" = "$1" ]
}
while read -r expected answer; do
  check "answer «$answer» exits $expected" answered "$expected" "$answer"
done <<'ROWS'
0 y
0 Да
3 n
3 нет
3
ROWS
printf 'maybe\nёлка\nДа\n' | ask >"$work/out" 2>"$work/err"
check "an answer that is neither is asked again" test "$?" = 0 -a "$(grep -o '\[д/Н\]' "$work/err" | wc -l)" = 3
check "and is said not to be understood" grep -q '^ответ не понят: «ёлка»' "$work/err"
ask </dev/null >"$work/out" 2>"$work/err"
check "an input that ends without an answer exits 3" test "$?" = 3
check "and says that nothing was started" grep -q '^Ввод закончился без ответа на вопрос; упаковка не начата.' "$work/err"
# With stdout sent to a file the question is still on the terminal's side (stderr), and the file
# gets the boxes' texts only.
printf 'y\n' | ask >"$work/out" 2>"$work/err"
check "a question goes to stderr" grep -q '^Внимание! Данная программа' "$work/err"
check "and not to stdout" eval '! grep -q "Внимание!\|\[д/Н\]" "$work/out"'

# --quiet (-q) says only the questions it asks, the warnings and errors, and a finished run's last
# line: neither the notice --yes answers, nor the stages, nor the summary.
mkdir -p "$work/quiet"
cp "$work/no/a.lod" "$work/quiet/a.lod"
quiet=$(native "$work/quiet/a.lod")
last_line="Конец: Все прошло успешно оптимизация завершена."
cli -q --yes "$quiet" >"$work/out" 2>"$work/err"
check "-q --yes finishes" test "$?" = 0 -a -s "$work/quiet/lod.lod"
check "saying its last line alone" test "$(tr -d '\r' <"$work/out")" = "$last_line" -a ! -s "$work/err"
rm -f "$work/quiet/lod.lod"
echo y | cli --quiet "$quiet" >"$work/out" 2>"$work/err"
check "--quiet answered Yes finishes" test "$?" = 0 -a -s "$work/quiet/lod.lod"
check "asking its question" test "$(wc -l <"$work/err")" = 2 -a \
  "$(tail -n 1 "$work/err" | tr -d '\r')" = "[д/Н] y"
check "the notice" grep -q '^Внимание! Данная программа' "$work/err"
check "and saying its last line alone" test "$(tr -d '\r' <"$work/out")" = "$last_line"
rm -f "$work/quiet/lod.lod"
mkdir -p "$work/named"
cp "$work/no/a.lod" "$work/named/lod.lod"
named=$(native "$work/named/lod.lod")
cli -q --yes "$named" >"$work/out" 2>"$work/err"
check "-q --yes that fails exits 1" test "$?" = 1
check "saying the error alone" test "$(wc -l <"$work/err")" = 1 -a ! -s "$work/out"
check "which says why" grep -q '^Ошибка: Не удалось проверить архив «lod.lod»: новый архив' "$work/err"

# An answer from a file as an editor or cmd's `echo` writes it: after a byte-order mark, and on
# Windows in the ANSI code page (1251) or the console's (866) of a Russian system.
bytes_answered() { # bytes_answered EXPECTED BYTES (printf escapes)
  printf "$2\n" | LC_ALL=ru_RU.UTF-8 ask >"$work/answer.out" 2>&1
  local status=$?
  [ "$status" = "$1" ] || { echo "exit status $status:" && cat "$work/answer.out"; } >&2
  [ "$status" = "$1" ]
}
check "y after a byte-order mark is Yes" bytes_answered 0 '\357\273\277y'
if [ -n "$emulator" ]; then
  check "да in the ANSI code page is Yes" bytes_answered 0 '\344\340'
  check "да in the console's code page is Yes" bytes_answered 0 '\244\240'
  check "нет in the ANSI code page is No" bytes_answered 3 '\355\345\362'
fi

# An archive that is none is refused before anything is asked, whatever the option, in one
# message for each case, the same on both systems: a name with nothing under it and a folder
# named as they were given, a file that is no archive as the run names it. Nothing else is said.
refused_at_once() { # refused_at_once EXPECTED ARGUMENT...
  local expected=$1 status
  shift
  cli "$@" </dev/null >"$work/out" 2>"$work/err"
  status=$?
  if [ "$status" = 1 ] && [ "$(wc -l <"$work/err")" = 1 ] && [ ! -s "$work/out" ] &&
    [[ "$(tr -d '\r' <"$work/err")" == "Ошибка: $expected"* ]]; then
    return 0
  fi
  echo "exit status $status" >&2
  return 1
}
while IFS='|' read -r what path expected; do
  given=$(native "$work/$path")
  expected=${expected//GIVEN/"$given"}
  for option in --yes "" --list --test; do
    # shellcheck disable=SC2086 # no option is an empty word
    check "${option:-a run} on $what is refused at once" refused_at_once "$expected" $option "$given"
  done
done <<'ROWS'
a missing archive|no/missing.lod|Не удалось открыть архив «GIVEN»: такого файла нет
a missing folder's archive|nowhere/a.lod|Не удалось открыть архив «GIVEN»: такого файла нет
a folder|bad|Не удалось открыть архив «GIVEN»: это папка, а не файл архива
a truncated archive|bad/cut.lod|Не удалось проверить архив «cut.lod»: это не LOD-архив или он повреждён: файл короче своего оглавления
ROWS
# So is whatever else the run can know before its notice: an archive named like the new one, and
# -o naming the archive itself where the unpacker's files would make the new one.
check "a run on an archive named lod.lod is refused at once" refused_at_once \
  "Не удалось проверить архив «lod.lod»: новый архив пишется под этим же именем" "$named"
check "a run with -o naming the archive itself is refused at once" refused_at_once \
  "Не удалось заменить файл «a.lod»: сам исходный архив новый может заменить, только когда" \
  -o "$asked" "$asked"
check "neither touches anything" test "$(listing "$work/named")$(listing "$work/asked")" = "lod.lod a.lod "

# On Windows a path may be given in the \\?\ form.
if [ -n "$emulator" ]; then
  mkdir -p "$work/long form"
  cp "$work/no/a.lod" "$work/long form/a.lod"
  cli --yes '\\?\'"$(native "$work/long form/a.lod")" >"$work/out" 2>"$work/err"
  check 'a path in the \\?\ form is taken' test "$?" = 0 -a -s "$work/long form/lod.lod"
fi

# A relative path from a current folder that has gone: said so, exit 1, nothing written.
if [ -z "$emulator" ]; then
  mkdir -p "$work/gone"
  (cd "$work/gone" && rmdir "$work/gone" && exec "$bin/lodrepack-cli" --yes a.lod) >"$work/out" 2>"$work/err"
  check "a relative path from a folder that has gone exits 1" test "$?" = 1
  check "and says why" grep -q '^Не удалось открыть файл «a.lod»: текущая папка недоступна: ' "$work/err"
fi

# --list and --test look into an archive (a source or a lod.lod) and write nothing.
before=$(listing "$work/game data")
cli --list "$(native "$work/game data/my sprites.lod")" >"$work/out" 2>"$work/err"
check "--list exits 0" test "$?" = 0
check "--list heads its columns" grep -q '^Имя  *Размер  *Сжат до  *%  *Смещение' "$work/out"
check "--list gives a line per member and the totals" test "$(wc -l <"$work/out")" = 302
check "--list ends with the totals" grep -qE '^Всего 300 элементов, [0-9]+ байт(а|ов)?, в архиве [0-9]+ байт(а|ов)? \([0-9]+ %\)' "$work/out"
cli -t "$(native "$work/game data/lod.lod")" >"$work/out" 2>"$work/err"
check "--test of a good archive exits 0" test "$?" = 0
check "and says every member is good" grep -q '^«lod.lod»: все элементы в порядке (300 элементов)' "$work/out"
# A stream spoiled in the middle: the member named, exit 1.
cp "$work/game data/my sprites.lod" "$work/bad/spoilt.lod"
read -r name size packed percent _ offset < <(cli -l "$(native "$work/bad/spoilt.lod")" | tr -d "\r" | awk '$3 != "-" && NR > 1 { print; exit }')
check "--list names a compressed member to spoil" test -n "$offset"
printf '\377\377\377\377' | dd of="$work/bad/spoilt.lod" bs=1 seek=$((offset + packed / 2)) conv=notrunc 2>/dev/null
cli --test "$(native "$work/bad/spoilt.lod")" >"$work/out" 2>"$work/err"
check "--test of a spoilt archive exits 1" test "$?" = 1
check "and names the member" grep -q "^элемент [0-9]* «$name»: поток zlib" "$work/out"
check "and counts the bad ones" grep -q '^«spoilt.lod»: испорчено 1 из 300 элементов' "$work/out"
check "--list and --test write nothing" test "$(listing "$work/game data")" = "$before"

# --extract writes every member, or those named in any case, as a file into a folder it makes,
# each as the unpacker writes it; a name taken there, in any case, is refused naming the file, and
# a member the archive lacks naming it: exit 1, nothing written.
sprites=$(native "$work/game data/my sprites.lod")
mkdir -p "$work/by unpacker"
cp "$work/game data/my sprites.lod" "$work/by unpacker/"
(cd "$work/by unpacker" && $emulator "$bin/extract.dll" -x "my sprites.lod" && rm "my sprites.lod")
cli --extract "$sprites" "$(native "$work/extracted")" >"$work/out" 2>"$work/err"
check "--extract exits 0" test "$?" = 0
check "writing every member as the unpacker does" diff -r "$work/by unpacker" "$work/extracted"
summary_text=$(tr -d '\r' <"$work/out" | tr '\n' ' ')
check "and says so in a summary" grep -qE '^Итог: из архива «my sprites.lod» в папку «.*extracted» записано файлов — 300 \([0-9,]+ [КМ]Б\); за [0-9]+,[0-9] с $' <<<"$summary_text"
check "on one whole line in a file" test "$(wc -l <"$work/out")" = 1
first=$(cd "$work/extracted" && ls | head -n 1)
mkdir -p "$work/two"
cli -x -q "$sprites" "$(native "$work/two")" "${first,,}" "${first^^}" >"$work/out" 2>"$work/err"
check "--extract of a member named in another case writes it alone" test "$?" = 0 -a "$(listing "$work/two")" = "$first "
cli -x "$sprites" "$(native "$work/two")" >"$work/out" 2>"$work/err"
check "--extract into a folder where a name is taken exits 1" test "$?" = 1
check "naming the file" grep -q "^Ошибка: Не удалось распаковать элемент «$first»: в папке уже есть файл «$first»; распаковка не заменяет файлы" "$work/err"
cli -x "$sprites" "$(native "$work/none")" NOSUCH.PCX >"$work/out" 2>"$work/err"
check "--extract of a member the archive lacks exits 1" test "$?" = 1
check "naming it" grep -q "^Ошибка: Не удалось распаковать элемент «NOSUCH.PCX»: в архиве «my sprites.lod» нет такого элемента" "$work/err"
check "and neither writes anything" test "$(listing "$work/two")" = "$first " -a ! -e "$work/none"

# --compare compares what two archives hold, member by member: an archive and its lod.lod hold
# the same (exit 0), a stored member changed differs (exit 1, the member named with both sizes),
# and a damaged stream or a name with nothing under it cannot be compared (exit 2, said on stderr).
# It writes nothing.
mkdir -p "$work/cmp"
cp "$work/game data/my sprites.lod" "$work/cmp/a.lod"
cp "$work/game data/lod.lod" "$work/cmp/lod.lod"
cp "$work/bad/spoilt.lod" "$work/cmp/spoilt.lod"
cp "$work/cmp/a.lod" "$work/cmp/other.lod"
compared() { (cd "$work/cmp" && $emulator "$bin/lodrepack-cli$exe" "$@") >"$work/out" 2>"$work/err"; }
compared --compare a.lod lod.lod
check "--compare of an archive and its lod.lod exits 0" test "$?" = 0
check "and says they hold the same" test "$(tr -d '\r' <"$work/out")" = \
  "«a.lod» и «lod.lod»: содержимое совпадает (300 элементов)" -a ! -s "$work/err"
compared --compare a.lod spoilt.lod
check "--compare with a damaged stream exits 2" test "$?" = 2 -a ! -s "$work/out"
check "and names the member on stderr" grep -q "^Ошибка: Не удалось проверить архив «spoilt.lod»: элемент [0-9]* «$name»: поток zlib" "$work/err"
compared --compare a.lod missing.lod
check "--compare with a missing archive exits 2" test "$?" = 2
check "and says so" grep -q '^Ошибка: Не удалось открыть «missing.lod»: такого файла или папки нет' "$work/err"
# A stored member changed in the middle.
read -r name size _ _ offset < <(cli -l "$(native "$work/cmp/other.lod")" | tr -d "\r" | awk '$3 == "-" && NR > 1 { print; exit }')
check "--list names a stored member to change" test -n "$offset"
printf 'lodrepack' | dd of="$work/cmp/other.lod" bs=1 seek=$((offset + size / 2)) conv=notrunc 2>/dev/null
compared --compare a.lod other.lod
check "--compare of a changed member exits 1" test "$?" = 1 -a ! -s "$work/err"
check "and names it with both sizes" grep -qxE "«$name»: разное содержимое: $size байт(а|ов)? в первом архиве, $size байт(а|ов)? во втором архиве" <(tr -d '\r' <"$work/out")
check "and counts the differences" grep -q '^«a.lod» и «other.lod»: содержимое различается у 1 из 300 элементов' "$work/out"
compared -cq a.lod other.lod
check "--compare --quiet says the count alone" test "$?" = 1 -a \
  "$(tr -d '\r' <"$work/out")" = "«a.lod» и «other.lod»: содержимое различается у 1 из 300 элементов"
# The folder --extract wrote holds what the archive holds.
compared --compare a.lod "$(native "$work/extracted")"
check "--compare of an archive and the folder its members were extracted to exits 0" test "$?" = 0
check "--compare writes nothing" test "$(listing "$work/cmp")" = "a.lod lod.lod other.lod spoilt.lod "

# Help and version go to stdout and exit 0.
cli --help >"$work/out" 2>"$work/err"
check "--help exits 0" test "$?" = 0
check "--help shows the usage on stdout" grep -q '^использование: lodrepack-cli \[--yes\] \[--quiet\] \[--direct\] \[-o НОВЫЙ\] АРХИВ' "$work/out"
check "--help fits 80 columns" fits_80_columns "$work/out"
cli -h >"$work/out" 2>&1
check "-h shows the usage" grep -q '^использование: lodrepack-cli' "$work/out"
if [ -n "$emulator" ]; then
  cli '/?' >"$work/out" 2>&1
  check "/? shows the usage on Windows" grep -q '^использование: lodrepack-cli' "$work/out"
fi
cli --version >"$work/out" 2>&1
check "--version exits 0 with the version" grep -qE '^lodrepack-cli [0-9]+\.[0-9]+\.[0-9]+' "$work/out"

summary
