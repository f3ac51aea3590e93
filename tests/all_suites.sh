#!/usr/bin/env bash
# `make test`: every suite, one after another, each even when one before it fails, ending with
# what each step took and which failed (exit 1 if any did).
#   tests/all_suites.sh [MAKE]
# Nothing runs beside anything else: each build takes every core, and the Windows tests, bound
# by the one wineserver they share, only slow down (and slow down the rest) when the machine is
# busy with something else.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
make=${1:-make}
failed=""
times=""
started=$SECONDS

# step NAME TARGET: runs `make TARGET`, noting its time and whether it failed.
step() {
  local name=$1 start=$SECONDS
  $make --no-print-directory "$2" || failed="$failed $name"
  times="$times $name $((SECONDS - start)) s,"
}

step "linux build" linux
step "linux tests" linux-tests
step "windows build" windows
step "windows tests" windows-tests
step test-sanitize test-sanitize
step fuzz-smoke fuzz-smoke

echo "make test:${times%,}; in all $((SECONDS - started)) s"
if [ -n "$failed" ]; then
  echo "make test: failed:$failed"
  exit 1
fi
echo "make test: every suite passed"
