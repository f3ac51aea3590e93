#!/usr/bin/env bash
# A short run of every fuzz target from its seeds, in a throw-away folder: proves that the
# targets build, that the seeds pass, and that a few seconds of mutation find nothing.
#   tests/fuzz_smoke.sh BIN_DIR [SECONDS]
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/lodrepack-fuzz-smoke.XXXXXX")
trap 'rm -rf "$work"' EXIT
if "$here/fuzz/run.sh" "$1" "${2:-5}" "$work"; then
  echo "fuzz smoke: every target ran clean"
else
  echo "fuzz smoke: a target found something"
  exit 1
fi
