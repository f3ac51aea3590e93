# What both end-to-end tests of lodrepack-cli share; sourced, not run, with the test's own
# arguments: BIN_DIR [EMULATOR] (EMULATOR runs the Windows programs, e.g. cmake/wine-run).
set -uo pipefail
bin=$(cd "$1" && pwd)
emulator=${2:-}
exe=""
[ -n "$emulator" ] && exe=.exe
work=$(mktemp -d "${TMPDIR:-/tmp}/lodrepack-cli-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/check.sh"

cli() { (cd "$work" && $emulator "$bin/lodrepack-cli$exe" "$@"); }

# A small archive, the demo's, in a folder of its own: no/a.lod.
mkdir -p "$work/no"
$emulator "$bin/lodrepack-demo$exe" --profile demo "$(native "$work/no/a.lod")" >/dev/null
