#!/usr/bin/env bash
# End-to-end tests of lodrepack-cli's streams: signals, the progress line on a terminal, readers
# that go, output that cannot be written, answers without end, names that would drive a
# terminal, and wrong command lines (of the Linux window too, and the Linux window with no
# display). The rest is cli_test.sh's.
#   cli_streams_test.sh BIN_DIR [EMULATOR]   (EMULATOR runs the Windows programs)
# shellcheck source=tests/cli_common.sh
source "$(dirname "$0")/cli_common.sh"

# Ctrl+C or a TERM once the unpacker has started («2 Этап»), or once the packing has begun (the
# first «3 Этап»), stops the run: exit 130, a word on stderr, and the folder as it was. Each
# signal is sent as soon as its line is out, when the run's handlers have long been in place.
# (Native only: wine gives no way to send a console event here.)

# Waits until FILE holds a line that matches PATTERN, for a minute at most.
wait_for_line() { # wait_for_line FILE PATTERN
  local tries=6000
  until grep -q "$2" "$1" 2>/dev/null; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || { echo "no line «$2» in $1" >&2 && return 1; }
    sleep 0.01
  done
}
# A large archive, made once for the runs below that need time to watch.
$emulator "$bin/lodrepack-demo$exe" --profile large "$(native "$work/large.lod")" >/dev/null
if [ -z "$emulator" ]; then
  mkdir -p "$work/stop"
  cp "$work/large.lod" "$work/stop/big.lod"
  while read -r signal after; do
    rm -f "$work/out"
    (cd "$work" && exec "$bin/lodrepack-cli" --yes "$work/stop/big.lod") >"$work/out" 2>"$work/err" &
    pid=$!
    wait_for_line "$work/out" "^$after" && kill "-$signal" "$pid"
    wait "$pid"
    status=$?
    check "SIG$signal after «$after» exits 130" test "$status" = 130
    check "SIG$signal after «$after» leaves the folder as it was" test "$(listing "$work/stop")" = "big.lod "
    check "SIG$signal after «$after» says so" grep -q 'Упаковка прервана' "$work/err"
  done <<'ROWS'
INT 2 Этап
TERM 2 Этап
INT 3 Этап: Анализ
TERM 3 Этап: Анализ
ROWS
  rm -rf "$work/stop"
fi

# On a terminal, stderr shows the progress of packing and checking on one line redrawn in place,
# rising, and erased before the next message; --quiet shows none, nor does a stderr that is a
# file (the first run above). Under wine the Windows build gets wine's console, which redraws
# the line itself: an erased line comes out as a carriage return and an erase-line sequence.
mkdir -p "$work/tty"
cp "$work/large.lod" "$work/tty/big.lod"
on_terminal() { # on_terminal OUTPUT ARGUMENT...: runs the console in a pseudo-terminal
  local output=$1
  shift
  (cd "$work/tty" && script -qec "$(printf '%q ' $emulator "$bin/lodrepack-cli$exe" "$@")" /dev/null) >"$output"
}
on_terminal "$work/tty.out" --yes big.lod
check "on a terminal the run finishes" test "$?" = 0 -a -s "$work/tty/lod.lod"
# (Under wine the program's stdout on a pseudo-terminal is no console of its own to wrap for.)
[ -z "$emulator" ] && check "and its summary is wrapped to the terminal's 80 columns" eval \
  "grep -a '^Итог: ' '$work/tty.out' | grep -avq '; за '"
check "the packing's progress is shown, in the members' bytes" grep -aqE $'\rУпаковка: [0-9]+ % \([0-9]+ из 95 МБ элементов\)' "$work/tty.out"
check "the check's progress is shown, in the archive's" grep -aqE $'\rПроверка: [0-9]+ % \([0-9]+ из [0-9]+ МБ архива\)' "$work/tty.out"
percentages=$(grep -aoE $'\rУпаковка: [0-9]+' "$work/tty.out" | grep -oE '[0-9]+$' | tr '\n' ' ')
check "the packing's percentage rises ($percentages)" eval \
  '[ "$(echo $percentages | wc -w)" -ge 3 ] && [ "$(echo $percentages | tr " " "\n" | sort -n | tr "\n" " ")" = "$percentages" ]'
escape=$'\e\\[[?0-9;]*[a-zA-Z]'
erased=$'\r( +\r|('"$escape"$')*\e\\[K)('"$escape"')*'
check "the line is erased before the next message" grep -aqE "${erased}3 Этап: Добавление" "$work/tty.out"
check "and before the last" grep -aqE "${erased}Конец: " "$work/tty.out"
# Quiet runs take a small archive: every step's first progress line is drawn at once, however
# short the step.
rm -f "$work/tty/lod.lod"
cp "$work/no/a.lod" "$work/tty/small.lod"
on_terminal "$work/tty.out" --yes small.lod
check "on a terminal a small archive's run shows its progress" grep -aq "Упаковка:" "$work/tty.out"
rm -f "$work/tty/lod.lod"
on_terminal "$work/tty.out" --quiet --yes small.lod
check "--quiet shows no progress" eval '! grep -aq "Упаковка:" "$work/tty.out"'
rm -f "$work/tty/lod.lod"
on_terminal "$work/tty.out" -q -y small.lod
check "-q shows no progress either" eval '! grep -aq "Упаковка:" "$work/tty.out"'
# A reader that quits early (here after the first of the 6000 lines of a listing, far more than
# a pipe holds) ends the program quietly, exit 141.
(cd "$work/tty" && $emulator "$bin/lodrepack-cli$exe" --list big.lod) 2>"$work/err" | head -1 >"$work/out"
check "--list | head -1 exits 141" test "${PIPESTATUS[0]}" = 141
check "and says nothing" test "$(wc -l <"$work/out")" = 1 -a ! -s "$work/err"
rm -rf "$work/tty"

# Wrong command lines, of the console front end and of the demo generator: each exits 2 with
# its program's usage on stderr and writes nothing.
usage_error() { # usage_error PROGRAM ARGUMENT...
  local program=$1 status
  shift
  rm -f "$work/err" "$work/seed.lod"
  (cd "$work" && $emulator "$bin/$program$exe" "$@") </dev/null >/dev/null 2>"$work/err"
  status=$?
  [ "$status" = 2 ] || { echo "exit status $status" >&2; return 1; }
  grep -qE "^(usage|использование): $program " "$work/err" || { cat "$work/err" >&2; return 1; }
  test ! -e "$work/seed.lod"
}
while read -r program arguments; do
  # shellcheck disable=SC2086 # the arguments of a row are words without spaces
  check "$program $arguments: usage on stderr, exit 2" usage_error "$program" $arguments
done <<'ROWS'
lodrepack-cli
lodrepack-cli seed.lod other.lod
lodrepack-cli --unknown seed.lod
lodrepack-cli -x seed.lod
lodrepack-demo
lodrepack-demo --seed abc seed.lod
lodrepack-demo --seed 12abc seed.lod
lodrepack-demo --seed -1 seed.lod
lodrepack-demo --seed 4294967296 seed.lod
lodrepack-demo seed.lod --seed
ROWS
# The largest seed is still a seed.
(cd "$work" && $emulator "$bin/lodrepack-demo$exe" --seed 4294967295 seed.lod) >/dev/null 2>&1
check "lodrepack-demo --seed 4294967295 writes the archive" test "$?" = 0 -a -s "$work/seed.lod"

# Whether a file holds anything a terminal would act on rather than show: a control byte but the
# line ends, a C1 control or a bidirectional control in UTF-8.
raw_controls() { # raw_controls FILE
  LC_ALL=C grep -qaP '[\x00-\x09\x0B\x0C\x0E-\x1F\x7F]|\xC2[\x80-\x9F]|\xE2\x80[\xAA-\xAE]|\xE2\x81[\xA6-\xA9]' "$1"
}
nothing_raw() {
  local file
  for file in "$work/out" "$work/err"; do
    if raw_controls "$file"; then od -c "$file" | head -20 >&2 && return 1; fi
  done
}

# Archives named to drive a terminal, through --list, --test and a run: each name is shown
# escaped, and nothing raw reaches stdout or stderr. Escape sequences only on Linux (Windows
# forbids controls in file names); C1 and bidirectional controls on both.
mkdir -p "$work/names"
while read -r bytes shown; do
  [ -n "$emulator" ] && [[ $bytes == *'\033'* ]] && continue
  name=$(printf "$bytes")
  cp "$work/no/a.lod" "$work/names/$name"
  given=$(native "$work/names/$name")
  cli --list "$given" >"$work/out" 2>"$work/err"
  check "--list $shown exits 0" test "$?" = 0
  check "--list $shown shows nothing raw" nothing_raw
  cli --test "$given" >"$work/out" 2>"$work/err"
  check "--test $shown exits 0" test "$?" = 0
  check "--test $shown shows nothing raw" nothing_raw
  check "--test names $shown escaped" grep -qF "«$shown»: все элементы в порядке" "$work/out"
  cli --yes "$given" >"$work/out" 2>"$work/err"
  check "a run of $shown exits 0" test "$?" = 0
  check "a run of $shown shows nothing raw" nothing_raw
  check "a run's summary names $shown escaped" grep -qF "Итог: архив «$shown» " "$work/out"
  rm -f "$work/names/$name" "$work/names/lod.lod"
done <<'ROWS'
MAP\033[2J\033[HFAKE.lod MAP\x1B[2J\x1B[HFAKE.lod
x.lod\033[8m x.lod\x1B[8m
a\342\200\256gol\302\23331m.lod a\u{202E}gol\u{9B}31m.lod
ROWS
# Members named so: the first member's name is written over. On Linux the name is UTF-8, on
# Windows the ANSI code page, where one of \230 and \235 is a C1 control in either the Russian
# or the Western one. A name with a control byte is refused, and the refusal shows it escaped.
while read -r status bytes; do
  cp "$work/no/a.lod" "$work/names/members.lod"
  printf "$bytes" | dd of="$work/names/members.lod" bs=1 seek=92 conv=notrunc 2>/dev/null
  for look in --list --test; do
    cli $look "$(native "$work/names/members.lod")" >"$work/out" 2>"$work/err"
    check "$look of a member named $bytes exits $status" test "$?" = "$status"
    check "$look of a member named $bytes shows nothing raw" nothing_raw
    [ "$look $status" = "--test 0" ] ||
      check "$look of a member named $bytes shows it escaped" grep -qF '\' "$work/out" "$work/err"
  done
done <<'ROWS'
0 \230\235\342\200\256\302\233x.pcx
1 \033]0;x\007.pcx\0\0
1 \302\235]0;x\007.pcx\0
ROWS
rm -rf "$work/names"

# Output that cannot be written: every option into a full disk ends with a word on stderr,
# exit 1; a run stops as Ctrl+C stops it and leaves the folder as it was.
if [ -w /dev/full ]; then
  while read -r arguments; do
    # shellcheck disable=SC2086 # the arguments of a row are words without spaces
    (cd "$work/no" && $emulator "$bin/lodrepack-cli$exe" $arguments) </dev/null >/dev/full 2>"$work/err"
    check "$arguments into a full disk exits 1" test "$?" = 1
    check "$arguments into a full disk says so" grep -q '^Ошибка: Не удалось записать в стандартный вывод: ' "$work/err"
  done <<'ROWS'
--list a.lod
--test a.lod
--help
--version
--yes a.lod
ROWS
  check "a run into a full disk leaves the folder as it was" test "$(listing "$work/no")" = "a.lod "
  (cd "$work/no" && $emulator "$bin/lodrepack-cli$exe" --yes a.lod) >"$work/out" 2>/dev/full
  check "a run whose stderr is a full disk exits 1" test "$?" = 1
  check "and leaves the folder as it was" test "$(listing "$work/no")" = "a.lod "
fi

# A reader that has gone before anything is written (a pipe with no reader left): every option
# ends quietly, exit 141; a run stops and says so on stderr, the folder as it was.
reader_gone() { # reader_gone ARGUMENT...: the exit status with stdout a pipe that no one reads
  rm -f "$work/fifo"
  mkfifo "$work/fifo"
  exec 3<>"$work/fifo" 4>"$work/fifo" 3<&-
  (cd "$work/no" && $emulator "$bin/lodrepack-cli$exe" "$@") </dev/null >&4 2>"$work/err"
  local status=$?
  exec 4>&-
  return "$status"
}
while read -r arguments; do
  # shellcheck disable=SC2086 # the arguments of a row are words without spaces
  reader_gone $arguments
  check "$arguments with its reader gone exits 141" test "$?" = 141
  case $arguments in
    --yes*) check "a run with its reader gone says it stopped" grep -q '^Упаковка прервана; в папке ничего не изменилось.' "$work/err" ;;
    *) check "$arguments with its reader gone says nothing" test ! -s "$work/err" ;;
  esac
done <<'ROWS'
--list a.lod
--test a.lod
--help
--version
--yes a.lod
ROWS
check "a run with its reader gone leaves the folder as it was" test "$(listing "$work/no")" = "a.lod "
rm -f "$work/fifo"

# Answers with bounds: endless zeros, or an archive, as the answers. Each line that is no answer
# is said so, shown escaped and cut short; after three (or one too long) nothing is asked any
# more, nothing was started, exit 3, whatever the input's size.
for input in /dev/zero "$work/no/a.lod"; do
  (cd "$work/no" && timeout 120 $emulator "$bin/lodrepack-cli$exe" a.lod) <"$input" >"$work/out" 2>"$work/err"
  status=$?
  check "$(basename "$input") as the answers exits 3" test "$status" = 3
  check "and says that nothing was started" grep -q '^Ответ так и не понят; упаковка не начата.' "$work/err"
  check "and says little" test "$(wc -c <"$work/err")" -lt 2000
  check "and shows nothing raw" nothing_raw
done
check "answers that are none leave the folder as it was" test "$(listing "$work/no")" = "a.lod "

# A wrong command line says what is wrong, then the usage and where to read more; exit 2.
# Short options go together; "--" ends the options, so that an archive may begin with "-". The
# Linux window says it in the same words, with no display needed, Qt's own options set aside
# (lodrepack.exe says it in a box: main_window_wine_test).
wrong() { # wrong PROGRAM EXPECTED ARGUMENT...
  local program=$1 expected=$2 status
  shift 2
  (cd "$work/no" && exec env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
    $emulator "$bin/$program$exe" "$@") </dev/null >"$work/out" 2>"$work/err"
  status=$?
  if [ "$status" = 2 ] && [ "$(head -n 1 "$work/err" | tr -d '\r')" = "$program: $expected" ] &&
    [ "$(sed -n 2p "$work/err" | cut -d ' ' -f 1-2)" = "использование: $program" ] &&
    [ "$(tail -n 1 "$work/err" | tr -d '\r')" = "Подробнее: $program --help" ] && [ ! -s "$work/out" ]; then
    return 0
  fi
  { echo "exit status $status:" && cat "$work/err"; } >&2
  return 1
}
while IFS='|' read -r program expected arguments; do
  [ -n "$emulator" ] && [ "$program" = lodrepack ] && continue
  # shellcheck disable=SC2086 # the arguments of a row are words without spaces
  check "$program $arguments says «$expected»" wrong "$program" "$expected" $arguments
done <<'ROWS'
lodrepack-cli|лишний аргумент «b.lod»|a.lod b.lod
lodrepack-cli|неизвестный параметр «--frobnicate»|--frobnicate a.lod
lodrepack-cli|неизвестный параметр «-yz»|-yz a.lod
lodrepack-cli|неизвестный параметр «--yes=1»|--yes=1 a.lod
lodrepack-cli|параметры «--list» и «--test» не совмещаются|-l -t a.lod
lodrepack-cli|параметр «--yes» не совмещается с «--list»|-ly a.lod
lodrepack-cli|параметр «--direct» не совмещается с «--test»|--direct -t a.lod
lodrepack-cli|изменения (--put, --merge, --delete, --rename) не совмещаются с «--list»|--delete x.pcx -l a.lod
lodrepack-cli|у параметра «--put» нет значения|a.lod --put
lodrepack-cli|параметр «--rename» ждёт СТАРОЕ:НОВОЕ, а не «x.pcx»|--rename x.pcx a.lod
lodrepack-cli|для сравнения нужны два архива или папки|--compare a.lod
lodrepack-cli|параметр «--yes» не совмещается с «--compare»|--compare --yes a.lod b.lod
lodrepack-cli|параметры «--list» и «--compare» не совмещаются|-l -c a.lod b.lod
lodrepack-cli|лишний аргумент «c.lod»|-c a.lod b.lod c.lod
lodrepack-cli|не указан архив|-yq
lodrepack-cli|лишний аргумент «--help»|a.lod -- --help
lodrepack-cli|не указана папка, куда распаковать архив|--extract a.lod
lodrepack-cli|параметры «--list» и «--extract» не совмещаются|-l -x a.lod out
lodrepack-cli|параметр «--yes» не совмещается с «--extract»|-xy a.lod out
lodrepack|лишний аргумент «b.lod»|a.lod b.lod
lodrepack|неизвестный параметр «--frobnicate»|--frobnicate a.lod
lodrepack|неизвестный параметр «-y»|-y a.lod
lodrepack|лишний аргумент «b.lod»|-style fusion a.lod --reverse -qwindowtitle x b.lod
ROWS
# The Linux window with no display, and none that Qt is told to do without, says so in `make
# run`'s words on stderr and exits 1, touching nothing, rather than leaving it to Qt, which aborts.
no_display() { # no_display QT_QPA_PLATFORM ARGUMENT...
  local platform=$1 status
  shift
  (cd "$work/no" && exec env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
    ${platform:+QT_QPA_PLATFORM=$platform} "$bin/lodrepack" "$@") </dev/null >"$work/out" 2>"$work/err"
  status=$?
  [ "$status" = 1 ] && [ ! -s "$work/out" ] &&
    [ "$(head -n 1 "$work/err")" = "Окну нужен экран, а он не задан (нет ни DISPLAY, ни WAYLAND_DISPLAY)." ] &&
    ! grep -qi 'qt\|reinstall' "$work/err" && return 0
  echo "exit status $status" >&2
  return 1
}
if [ -z "$emulator" ]; then
  while IFS='|' read -r platform arguments; do
    # shellcheck disable=SC2086 # the arguments of a row are words without spaces
    check "lodrepack $arguments with no display${platform:+ (Qt on $platform)} says so, exit 1" \
      no_display "$platform" $arguments
  done <<'ROWS'
|
|a.lod
xcb|a.lod
wayland;xcb|
|-platform xcb a.lod
ROWS
fi
check "a parameter is shown escaped" wrong lodrepack-cli 'неизвестный параметр «--\x1B[2J»' $'--\e[2J' a.lod
cp "$work/no/a.lod" "$work/no/-a.lod"
(cd "$work/no" && $emulator "$bin/lodrepack-cli$exe" -yq -- -a.lod) >"$work/out" 2>"$work/err"
check "-yq -- -a.lod repacks the archive named -a.lod" test "$?" = 0 -a -s "$work/no/lod.lod"
check "quietly" eval '! grep -q "^Итог:" "$work/out"'
rm -f "$work/no/-a.lod" "$work/no/lod.lod"

summary
