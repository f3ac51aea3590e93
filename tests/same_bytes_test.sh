#!/usr/bin/env bash
# The same archive, names with Cyrillic capitals (Windows-1251 bytes) among them, repacked by the
# Linux console front end and by the Windows one under wine with a Russian and an English
# locale: the same "lod.lod", byte for byte.
#   same_bytes_test.sh LINUX_BIN WINDOWS_BIN EMULATOR
set -uo pipefail
linux_bin=$1
windows_bin=$(cd "$2" && pwd)
emulator=$3
if [ ! -x "$linux_bin/lodrepack-cli" ]; then
  echo "skipped: no Linux build in $linux_bin to compare with (make linux builds it)"
  exit 77
fi
linux_bin=$(cd "$linux_bin" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/lodrepack-same-bytes.XXXXXX")
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/check.sh"

# le32 N: four bytes, least significant first, as printf escapes.
le32() { printf '\\%03o\\%03o\\%03o\\%03o' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
# entry NAME_ESCAPES NAME_LENGTH OFFSET SIZE: an index entry of a member stored as it is.
entry() {
  printf "$1"
  head -c $((12 - $2)) /dev/zero
  printf "$(le32 0)$(le32 "$3")$(le32 "$4")$(le32 0)$(le32 0)"
}
texts=("first text, first text, first text" "ёлка и палка" "plain bytes")
{
  printf 'LOD\0\0\0\0\0'; printf '\003\000'; head -c 82 /dev/zero  # 3 entries
  offset=$((92 + 3 * 32))
  entry '\300\301\302.TXT' 7 $offset ${#texts[0]}; offset=$((offset + ${#texts[0]}))
  entry '\250\313\312\300.WAV' 8 $offset "$(printf '%s' "${texts[1]}" | wc -c)"
  offset=$((offset + $(printf '%s' "${texts[1]}" | wc -c)))
  entry 'Data\311.PCX' 9 $offset ${#texts[2]}
  printf '%s' "${texts[@]}"
} >"$work/names.lod"

mkdir "$work/linux"
cp "$work/names.lod" "$work/linux/"
(cd / && "$linux_bin/lodrepack-cli" --yes "$work/linux/names.lod" >"$work/linux.out" 2>&1)
check "the Linux run finishes" test $? = 0
for locale in ru_RU.UTF-8 en_US.UTF-8; do
  mkdir "$work/$locale"
  cp "$work/names.lod" "$work/$locale/"
  (cd "$work/$locale" && LC_ALL=$locale LANG=$locale $emulator "$windows_bin/lodrepack-cli.exe" \
     --yes names.lod >"$work/$locale.out" 2>&1)
  check "the Windows run under $locale finishes" test $? = 0
  # Wine takes the Windows code page from the locale's name but needs the locale to exist.
  locale -a | grep -qi "^${locale%.UTF-8}.utf8$" || echo "note: locale $locale is not installed"
  check "the Windows run under $locale makes the Linux lod.lod" \
    cmp "$work/linux/lod.lod" "$work/$locale/lod.lod"
done
[ "$failures" = 0 ] || cat "$work"/*.out
# The names are lower-cased in the Russian code page: АБВ.TXT, ЁЛКА.WAV, DataЙ.PCX.
check "the first name is lower-cased" test "$(dd if="$work/linux/lod.lod" bs=1 skip=92 count=7 2>/dev/null | od -An -tx1 | tr -d ' \n')" = "e0e1e22e747874"
check "the second name is lower-cased" test "$(dd if="$work/linux/lod.lod" bs=1 skip=124 count=8 2>/dev/null | od -An -tx1 | tr -d ' \n')" = "b8ebeae02e776176"
check "the third name is lower-cased" test "$(dd if="$work/linux/lod.lod" bs=1 skip=156 count=9 2>/dev/null | od -An -tx1 | tr -d ' \n')" = "64617461e92e706378"

summary
