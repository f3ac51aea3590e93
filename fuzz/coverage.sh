#!/usr/bin/env bash
# Line coverage of the code each fuzz target reaches, from the corpus a `make fuzz` run kept.
#   fuzz/coverage.sh [WORK_DIR]   (default build/fuzz/work; builds into build/fuzz-cov)
set -euo pipefail
cd "$(dirname "$0")/.."
work=${1:-build/fuzz/work}
cmake --preset fuzz -B build/fuzz-cov \
  -DCMAKE_CXX_FLAGS="-fprofile-instr-generate -fcoverage-mapping" \
  -DCMAKE_EXE_LINKER_FLAGS="-fprofile-instr-generate" >/dev/null
cmake --build build/fuzz-cov -j2 --target fuzzers >/dev/null
declare -A sources=(
  [archive_check_fuzz]="archive/archive_reader.cpp archive/archive_layout.cpp archive/member_names.cpp base/fault.cpp base/text_posix.cpp"
  [extract_fuzz]="unpacker/extract.cpp unpacker/folder_obstacles_posix.cpp archive/archive_reader.cpp archive/stream_inflate.cpp archive/member_names.cpp base/file.cpp base/file_posix.cpp"
  [list_reader_fuzz]="archive/work_files.cpp"
)
for target in archive_check_fuzz extract_fuzz list_reader_fuzz; do
  [ -d "$work/corpus/$target" ] || continue
  profile=build/fuzz-cov/$target
  rm -f "$profile".profraw
  LLVM_PROFILE_FILE="$profile.profraw" nice -n 10 build/fuzz-cov/bin/$target -runs=0 \
    "$work/corpus/$target" >/dev/null 2>&1
  llvm-profdata merge -sparse "$profile.profraw" -o "$profile.profdata"
  echo "== $target ($(ls "$work/corpus/$target" | wc -l) inputs)"
  # shellcheck disable=SC2086
  llvm-cov report build/fuzz-cov/bin/$target -instr-profile="$profile.profdata" ${sources[$target]} |
    awk '/\.cpp/ || /^TOTAL/ { print $1, "regions", $4, "lines", $10, "branches", $13 }'
done
