#!/usr/bin/env bash
# Runs every fuzz target for a while, two at a time and nice'd, each from its corpus.
#   fuzz/run.sh BIN_DIR SECONDS WORK_DIR [TARGET...]
# WORK_DIR keeps corpus/<target> between runs (seeded from lodrepack-fuzz-seeds) and gets
# findings under artifacts/<target>/ and each run's log as <target>.log. Exits 1 when a target
# found something.
set -uo pipefail
bin=$(cd "$1" && pwd)
seconds=$2
work=$3
shift 3
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(archive_check_fuzz extract_fuzz list_reader_fuzz journal_reader_fuzz)
here=$(cd "$(dirname "$0")" && pwd)

mkdir -p "$work"
work=$(cd "$work" && pwd)
"$bin/lodrepack-fuzz-seeds" "$work/seeds" || exit 1

# What each target reads: its seeds, its dictionary, the largest input worth trying. The
# unpacker's inputs are kept small: a few KB of zlib streams shared by many entries already
# inflate to hundreds of MB.
options() {
  case $1 in
    archive_check_fuzz) echo "archive archive.dict 70000" ;;
    extract_fuzz) echo "archive archive.dict 4096" ;;
    list_reader_fuzz) echo "list list.dict 140000" ;;
    journal_reader_fuzz) echo "journal journal.dict 4096" ;;
    *) echo "unknown target $1" >&2; return 1 ;;
  esac
}

run_one() {
  local target=$1 seeds dict max_len
  read -r seeds dict max_len < <(options "$target") || return 1
  mkdir -p "$work/corpus/$target" "$work/artifacts/$target"
  nice -n 10 "$bin/$target" "$work/corpus/$target" "$work/seeds/$seeds" \
    -dict="$here/$dict" -max_len="$max_len" -max_total_time="$seconds" -timeout=20 \
    -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/$target/" >"$work/$target.log" 2>&1
  local status=$?
  local stats
  # The last status line: runs, covered edges (cov), features (ft), corpus size.
  stats=$(grep -aE '^#[0-9]+' "$work/$target.log" | tail -1 | sed -E 's/ +(lim|exec\/s|rss|L|MS):.*//')
  if [ $status -eq 0 ]; then
    echo "$target: ${seconds}s, no finding. $stats"
  else
    echo "$target: FOUND something (exit $status); see $work/$target.log and $work/artifacts/$target/"
    grep -E 'ERROR|SUMMARY|runtime error|Test unit written' "$work/$target.log" | head -5
  fi
  return $status
}

failed=0
pids=()
for target in "${targets[@]}"; do
  if [ ${#pids[@]} -ge 2 ]; then
    wait "${pids[0]}" || failed=1
    pids=("${pids[@]:1}")
  fi
  run_one "$target" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
exit $failed
