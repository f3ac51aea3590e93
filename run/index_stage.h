// The index stage: writes one entry per member into the new archive's index area, from the
// lists "name.$$$", "rs" and "s", computing the data offsets afresh as archive/archive_writer.h
// lays them out; or, where the members came from the source archive and no list was written,
// the entries the packing kept.
#pragma once

#include <filesystem>
#include <vector>

#include "archive/archive_layout.h"
#include "base/file.h"

namespace lodrepack {

struct IndexInput {
  ArchiveHeader header;
  EntryCount entry_count = 0;
  std::filesystem::path work_folder;
  std::filesystem::path output;  // the new archive's name
  // The new archive as the packing left it open, so that nothing put under its name meanwhile
  // is written or read instead. The index stage needs it; the read-back, given none, opens
  // `output` by name.
  File* open = nullptr;
  // The entries as the packing made them, where it wrote no lists; none: read from the lists.
  const std::vector<IndexEntry>* entries = nullptr;
};

// Writes the index into `*input.open`, forced to the disk; the file stays open.
void IndexStage(const IndexInput& input);

}  // namespace lodrepack
