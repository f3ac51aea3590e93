#!/usr/bin/env bash
# lodrepack-cli's --help and its manual page list the same options and the same exit statuses, and
# the program takes every option they list.
#   cli_manual_test.sh BIN_DIR MANUAL_PAGE   (MANUAL_PAGE: packaging/lodrepack-cli.1.in)
set -uo pipefail
bin=$(cd "$1" && pwd)
page=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/lodrepack-manual-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/check.sh"

# The program in a folder of its own, which holds no archive.
mkdir "$work/folder"
cli() { (cd "$work/folder" && "$bin/lodrepack-cli" "$@") </dev/null >"$work/out" 2>"$work/err"; }

cli --help
check "--help exits 0" test "$?" = 0
tr -d '\r' <"$work/out" >"$work/help"
rm "$work/out" "$work/err"  # what a failed check shows: the lists' difference alone
# The page's words as man shows them: "\-" is "-".
sed 's/\\-/-/g' "$page" >"$work/page"
section() { # section NAME: the page's lines from ".SH NAME" to the next .SH
  awk -v name="$1" '/^\.SH /{ on = ($0 == ".SH " name); next } on' "$work/page"
}
# The same list in both, sorted and one a line; what differs is shown.
same() { # same WHAT HELP_LIST PAGE_LIST
  [ "$2" = "$3" ] && return 0
  diff <(echo "$2") <(echo "$3") | grep -E '^[<>]' | sed "s/^/  $1 (< help, > page): /"
  return 1
}

# The options: in the help, those that begin its lines of options ("  -y, --yes",
# "      --put ПУТЬ"); in the page, those that head an entry of OPTIONS (the line after a .TP).
help_options=$(grep -oE '^ {2,6}(-[a-z], )?--?[a-z][a-z-]*' "$work/help" | grep -oE -- '--?[a-z-]+' |
  sort -u)
page_options=$(section OPTIONS | awk '/^\.TP/ { getline; print }' |
  grep -oE -- '(^|[ "])--?[a-z][a-z-]*' | tr -d ' "' | sort -u)
check "the help lists options" test -n "$help_options"
check "the manual page lists the options the help lists" same options "$help_options" "$page_options"

# The exit statuses: the numbers of the help from «Код выхода» on, and the page's .B entries of
# EXIT STATUS.
help_statuses=$(sed -n '/^Код выхода/,$p' "$work/help" | grep -oE '[0-9]+' | sort -un)
page_statuses=$(section 'EXIT STATUS' | sed -n 's/^\.B \([0-9][0-9]*\)$/\1/p' | sort -un)
check "the help lists exit statuses" test -n "$help_statuses"
check "the manual page lists the exit statuses the help lists" \
  same statuses "$help_statuses" "$page_statuses"

# An option the program does not have is refused by name: what the rows below must never say.
cli --frobnicate x.lod
check "an unknown option exits 2" test "$?" = 2
check "naming it unknown" grep -qF 'неизвестный параметр «--frobnicate»' "$work/err"

# Every option either lists is taken, with a word after it for one that takes a value, before an
# archive that is not there: it may end with an error, but one the lists name, and never one
# that says the option is unknown. Nothing is written.
for option in $(printf '%s\n' "$help_options" "$page_options" | sort -u); do
  cli "$option" x.lod missing.lod
  status=$?
  check "$option is taken" eval "! grep -q 'неизвестный параметр' \"$work/err\""
  check "$option ends with a status the lists name ($status)" grep -qx "$status" <<<"$help_statuses"
done
check "and nothing is written" test -z "$(listing "$work/folder")"

summary
