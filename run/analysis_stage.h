// The analysis stage: writes the name lists from the chosen archive's header and index.
//
// "name.tmp" gets each entry's 12-byte name field exactly as stored. "name.$$$" gets one line
// per entry, in index order: the lower-cased stored name, followed by one NUL when it is
// shorter than 12 bytes. Line k of every later list goes with entry k of the source.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_layout.h"
#include "archive/archive_reader.h"
#include "base/file.h"

namespace lodrepack {

// A member's line in "name.$$$": its lower-cased name, and a NUL after it when it is shorter
// than the name field.
std::string ListedName(std::string_view stored_name);

struct Analysis {
  ArchiveHeader header;
  std::vector<IndexEntry> entries;  // the source's index, in index order
};

// Writes the lists from the archive's index as the run read it; `made` is told of each list made.
Analysis AnalysisStage(const ArchiveIndex& index, const std::filesystem::path& work_folder,
                       const FileMade& made = {});

}  // namespace lodrepack
