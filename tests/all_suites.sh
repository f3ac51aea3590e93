#!/usr/bin/env bash
# `make test`: every suite, each even when one before it fails, ending with what each step took
# and which failed (exit 1 if any did).
#   tests/all_suites.sh [MAKE]
# The builds come one after another, each on every core. The Windows tests wait on wine far
# more than they work, so they run in the background beside the Linux tests, the sanitizer's
# suite and the fuzz smoke; their output is kept in a file and shown at the end.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
make=${1:-make}
failed=""
times=""
started=$SECONDS

# step NAME TARGET: runs `make TARGET`, noting its time and whether it failed.
step() {
  local name=$1 start=$SECONDS
  shift
  $make --no-print-directory "$@" || failed="$failed $name"
  times="$times $name $((SECONDS - start)) s,"
}

step "linux build" linux
linux_built=$([[ $failed == *"linux build"* ]] || echo yes)
step "windows build" windows

windows_log=build/windows/windows-tests.log
windows_pid=""
if [[ $failed != *"windows build"* ]]; then
  echo "make test: the Windows tests run in the background; their output comes at the end"
  (
    start=$SECONDS
    status=0
    $make --no-print-directory windows-tests >"$windows_log" 2>&1 || status=$?
    echo "$((SECONDS - start))" >"$windows_log.time"
    exit "$status"
  ) &
  windows_pid=$!
else
  failed="$failed windows-tests"
fi

if [ -n "$linux_built" ]; then
  step "linux tests" linux-tests
else
  failed="$failed linux-tests"
fi
step test-sanitize test-sanitize
step fuzz-smoke fuzz-smoke

if [ -n "$windows_pid" ]; then
  wait "$windows_pid" || failed="$failed windows-tests"
  times="$times windows tests $(cat "$windows_log.time") s (in the background),"
  echo "make test: the Windows tests' output"
  cat "$windows_log"
fi

echo "make test:${times%,}; in all $((SECONDS - started)) s"
if [ -n "$failed" ]; then
  echo "make test: failed:$failed"
  exit 1
fi
echo "make test: every suite passed"
