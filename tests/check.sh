# What the shell tests share; sourced, not run. `emulator` (empty for native programs) must be
# set before native() is called.
failures=0
passes=0

check() {  # check NAME CONDITION...: counts the condition, and names it when it fails
  local name=$1
  shift
  if "$@"; then passes=$((passes + 1)); else echo "FAILED: $name"; failures=$((failures + 1)); fi
}

# The names in a folder, sorted, on one line.
listing() { (cd "$1" && ls -A | tr '\n' ' '); }

# A path as the program under test takes it: a Windows path under wine.
native() { if [ -n "${emulator:-}" ]; then winepath -w "$1" 2>/dev/null; else echo "$1"; fi; }

# The closing line, and the test's exit status.
summary() {
  echo "$passes passed, $failures failed"
  [ "$failures" = 0 ]
}
