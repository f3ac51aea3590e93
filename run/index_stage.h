// The index stage: writes one entry per member into the new archive's index area, from the
// lists "name.$$$", "rs" and "s", computing the data offsets afresh; then reads the whole
// archive back before it may replace "lod.lod".
#pragma once

#include <filesystem>
#include <functional>

#include "archive/archive_layout.h"
#include "base/file.h"
#include "run/progress_meter.h"

namespace lodrepack {

struct IndexInput {
  ArchiveHeader header;
  EntryCount entry_count = 0;
  std::filesystem::path work_folder;
  std::filesystem::path output;
  // The new archive as the packing left it open, so that nothing put under its name meanwhile
  // is written or read instead; null opens `output` by name.
  File* open = nullptr;
};

void IndexStage(const IndexInput& input);

// Reads the new archive back. Its index first, whole: it passes every check the run makes of a
// source archive (ReadArchiveIndex), the header is the source's, the offsets follow one another
// from DataAreaStart and the file ends with the last member. Then every stream must inflate to
// exactly its size with a valid checksum. A Fault ("проверить новый архив") on the first thing
// that is wrong, the index before the streams and each in index order; a stream that fails is
// named by its entry, with the reason. With several threads the streams are inflated on workers
// while the next ones are read. `progress`, if given, counts the streams' bytes as a step of
// its own; `stop_requested`, if given, is asked after each batch of streams, and yes throws
// RunStopped.
void VerifyArchive(const IndexInput& input, unsigned threads = 1, ProgressMeter* progress = nullptr,
                   const std::function<bool()>& stop_requested = {});

// Deletes "name.$$$", "name.tmp", "s", "off" and "rs".
void RemoveWorkFiles(const std::filesystem::path& work_folder);

}  // namespace lodrepack
