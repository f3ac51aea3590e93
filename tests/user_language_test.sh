#!/usr/bin/env bash
# The Linux programs' reasons for the common failures are Russian whatever the user's locale,
# inside the programs' Russian sentences, in the console and in the unpacker alike: under
# ru_RU.UTF-8 and under the C locale the same words.
#   user_language_test.sh BIN_DIR
# Skipped (77) without the ru_RU.UTF-8 locale (make deps generates it).
set -uo pipefail
bin=$(cd "$1" && pwd)
unset LANGUAGE LC_MESSAGES LC_CTYPE  # LC_ALL or LANG below say the language alone
if ! locale -a 2>/dev/null | grep -qix 'ru_RU.utf-\?8'; then
  echo "SKIPPED: no ru_RU.UTF-8 locale here (make deps generates it)"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/lodrepack-language-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
emulator=""
source "$(dirname "$0")/check.sh"

# The console given an archive from a current folder that has gone.
from_gone_folder() { # from_gone_folder LOCALE
  mkdir -p "$work/gone"
  (cd "$work/gone" && rmdir "$work/gone" && LC_ALL=$1 exec "$bin/lodrepack-cli" --yes a.lod) \
    >/dev/null 2>"$work/err"
}
from_gone_folder ru_RU.UTF-8
check "the console's reason in Russian" grep -qF \
  "Не удалось открыть файл «a.lod»: текущая папка недоступна: нет такого файла или папки" \
  "$work/err"
(cd "$work" && env -u LC_ALL LANG=ru_RU.UTF-8 "$bin/extract.dll" -x missing.lod) 2>"$work/err"
check "the unpacker's, from LANG" \
  grep -qF "Не удалось открыть файл «missing.lod»: нет такого файла или папки" "$work/err"
from_gone_folder C
check "the C locale's in Russian too" grep -qF ": нет такого файла или папки" "$work/err"
[ "$failures" = 0 ] || cat "$work/err"

summary
