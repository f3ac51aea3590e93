#!/usr/bin/env bash
# Two runs of lodrepack-cli started together in one folder, at varied offsets: at most one works
# at a time, the other is refused at once with the lock's message and touches nothing; a run
# that reports success leaves the same "lod.lod" a lone run makes; nothing else is left. The
# same where a killed run left its lock file, empty (killed after its journal went, before its
# lock file did): it goes, and so it does after a lone start that ends at the notice.
#   two_runs_test.sh BIN_DIR [EMULATOR]   (EMULATOR runs the Windows programs)
set -uo pipefail
bin=$(cd "$1" && pwd)
emulator=${2:-}
exe=""
[ -n "$emulator" ] && exe=.exe
work=$(mktemp -d "${TMPDIR:-/tmp}/lodrepack-two-runs.XXXXXX")
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/check.sh"

run() {  # run ARCHIVE OUT: one run on ARCHIVE (a native path); its exit status goes to OUT.status
  (cd "$work" && $emulator "$bin/lodrepack-cli$exe" --yes "$1" \
     >"$2.out" 2>"$2.err"; echo $? >"$2.status")
}

mkdir -p "$work/alone"
$emulator "$bin/lodrepack-demo$exe" --profile demo "$(native "$work/alone/demo.lod")" >/dev/null
run "$(native "$work/alone/demo.lod")" "$work/alone-run"
check "a lone run finishes" test "$(cat "$work/alone-run.status")" = 0
cp "$work/alone/lod.lod" "$work/expected.lod"

mkdir -p "$work/left"
cp "$work/alone/demo.lod" "$work/left/demo.lod"
: >"$work/left/lodrepack.lock"
(cd "$work" && echo n | $emulator "$bin/lodrepack-cli$exe" "$(native "$work/left/demo.lod")" \
   >"$work/out" 2>"$work/err")
check "a start that finds a killed run's lock file ends at the notice answered No" test "$?" = 3
check "and takes the lock file away" test "$(listing "$work/left")" = "demo.lod "

refused=0
rounds=0
# OFFSET or OFFSET/left: the second run's delay, and whether a killed run's lock file waits.
for case in 0 0 0.02 0.05 0.1 0.2 0.4 0.8 0/left 0.02/left 0.1/left; do
  offset=${case%/*}
  folder="$work/f$offset-$RANDOM"
  mkdir -p "$folder"
  cp "$work/alone/demo.lod" "$folder/demo.lod"
  [ "$case" != "$offset" ] && : >"$folder/lodrepack.lock"
  rounds=$((rounds + 1))
  # The path is made once, before the runs: only the runs themselves overlap.
  archive=$(native "$folder/demo.lod")
  run "$archive" "$folder.a" &
  sleep "$offset"
  run "$archive" "$folder.b" &
  wait
  finished=0
  for r in a b; do
    status=$(cat "$folder.$r.status")
    if [ "$status" = 0 ]; then
      finished=$((finished + 1))
    else
      refused=$((refused + 1))
      refusal='в этой папке уже работает другая упаковка'
      grep -q "$refusal" "$folder.$r.err" || { echo "run $r said:" && sed 's/^/  /' "$folder.$r.err"; }
      check "offset $case run $r: refused by the lock (status $status)" \
        grep -q "$refusal" "$folder.$r.err"
    fi
  done
  check "offset $case: at least one run finishes" test "$finished" -ge 1
  check "offset $case: lod.lod is what a lone run makes" cmp -s "$folder/lod.lod" "$work/expected.lod"
  check "offset $case: only lod.lod is added" test "$(listing "$folder")" = "demo.lod lod.lod "
  check "offset $case: the source is untouched" cmp -s "$folder/demo.lod" "$work/alone/demo.lod"
done

echo "runs refused by the lock: $refused of $((rounds * 2))"
summary
