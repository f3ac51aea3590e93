# What the shell tests share; sourced, not run. `emulator` (empty for native programs) must be
# set before native() is called.
failures=0
passes=0

check() {  # check NAME CONDITION...: counts the condition, and names it when it fails
  local name=$1
  shift
  if "$@"; then
    passes=$((passes + 1))
  else
    echo "FAILED: $name"
    failures=$((failures + 1))
    show_outputs
  fi
}

# What the program under test last wrote, when a test keeps it in $work/out and $work/err: the
# start of each, control bytes made visible, so that a failure far away (in CI) says why.
show_outputs() {
  local file
  for file in "${work:-}/out" "${work:-}/err"; do
    [ -s "$file" ] || continue
    echo "  ${file##*/}:"
    head -c 1500 "$file" | cat -v | head -n 12 | sed 's/^/    /'
  done
}

# The names in a folder, sorted, on one line.
listing() { (cd "$1" && ls -A | tr '\n' ' '); }

# A path as the program under test takes it: under wine, an absolute path as the Windows path
# of wine's drive Z:, which every prefix maps to the root (worked out here rather than by
# starting winepath, a wine program of its own, beside the tests' other wine programs).
native() {
  if [ -z "${emulator:-}" ]; then echo "$1"; else windows_path "$1"; fi
}
windows_path() {
  case $1 in
    /*) local path=${1//\//\\} && printf 'Z:%s\n' "$path" ;;
    *) echo "not an absolute path: $1" >&2 && return 1 ;;
  esac
}

# The closing line, and the test's exit status.
summary() {
  echo "$passes passed, $failures failed"
  [ "$failures" = 0 ]
}
