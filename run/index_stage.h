// The index stage: writes one entry per member into the new archive's index area, from the
// lists "name.$$$", "rs" and "s", computing the data offsets afresh as archive/archive_writer.h
// lays them out.
#pragma once

#include <filesystem>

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
};

// Writes the index into `*input.open`, forced to the disk; the file stays open.
void IndexStage(const IndexInput& input);

}  // namespace lodrepack
