// The packing stage: writes the body of the new archive.
//
// The output gets the source's header, a zero-filled index area up to DataAreaStart, and then,
// for each line of "name.$$$", the member's data: a zlib stream made by the compressor
// (archive/zlib_deflate.h) for a member whose name has one of the packed extensions; any other is
// carried in the form the source holds it in, the source's very stream for a member it holds
// compressed, the member's bytes as they are for one it holds stored. Each member file is deleted
// once it has been read and compressed. "rs", "s" and "off" get the member's size, its packed size
// (0 for a member stored as is) and its data offset. Where the data go, and how large the archive
// may grow, is for archive/archive_writer.h to say.
//
// With several threads, workers compress members while the calling thread reads the next
// members ahead and writes the finished ones in the list's order. A bounded window of members in
// flight, each held whole only up to WholeMemberLimit (archive/memory_budget.h), keeps memory
// within a fixed budget: a larger member is read, compressed into the very stream compress would
// make of it, and written a piece at a time on the calling thread when its turn comes, while the
// workers go on with the members after it. The archive, the lists, the deletions and any fault
// come out exactly as with one thread, in the same order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_layout.h"
#include "archive/zlib_deflate.h"
#include "base/file.h"
#include "run/stage_controls.h"

namespace lodrepack {

struct PackingInput {
  ArchiveHeader header;
  std::vector<IndexEntry> entries;  // the source's index, in index order
  File& source;                     // the source archive, where carried streams are read
  std::filesystem::path work_folder;
  File& output;  // the new archive, made empty; left open for the index and the read-back
  Compressor compressor = ZlibCompress;
  // Compressing threads; asked whether to stop before each member is written; each member's
  // size counted once it is written.
  StageControls controls;
};

enum class PackingResult { Packed, InsufficientMemory, BufferTooSmall };

PackingResult PackingStage(const PackingInput& input);

}  // namespace lodrepack
