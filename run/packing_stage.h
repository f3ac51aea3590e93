// The packing stage: writes the body of the new archive.
//
// The output gets the source's header, a zero-filled index area up to DataAreaStart, and then,
// for each member of the source in index order, the member's data: a zlib stream made by the
// compressor (archive/zlib_deflate.h) for a member whose name has one of the packed extensions; any
// other is carried in the form the source holds it in, the source's very stream for a member it
// holds compressed, the member's bytes as they are for one it holds stored. Where a member's
// content comes from is the stage's MemberSource: the unpacker's files, as "name.$$$" lists them,
// each deleted once it has been read and compressed, with "rs", "s" and "off" getting the member's
// size, its packed size (0 for a member stored as is) and its data offset; or the source archive
// itself, with nothing read or written in any folder but the new archive. Either way the new
// archive is the same byte for byte. Where the data go, and how large the archive may grow, is for
// archive/archive_writer.h to say.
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
#include "run/member_source.h"
#include "run/stage_controls.h"

namespace lodrepack {

struct PackingInput {
  ArchiveHeader header;
  std::vector<IndexEntry> entries;    // the source's index, in index order
  File& source;                       // the source archive, where carried streams are read
  std::filesystem::path work_folder;  // where the unpacker's files and the lists are
  File& output;  // the new archive, made empty; left open for the index and the read-back
  Compressor compressor = ZlibCompress;
  // Compressing threads; asked whether to stop before each member is written; each member's
  // size counted once it is written.
  StageControls controls;
  MemberSource members = MemberSource::UnpackedFiles;
  // When given, the new archive's members in its order, each from where it says, in place of
  // `entries` and `members`: an edited archive.
  const std::vector<MemberOrigin>* origins = nullptr;
  // Filled, when given, with the new archive's entries in index order once every member is packed.
  std::vector<IndexEntry>* written = nullptr;
  // Told of each list the stage makes (File::CreateExclusive).
  FileMade made;
  // Filled, when given, with how many of the unpacker's files could not be removed.
  std::size_t* files_left = nullptr;
};

enum class PackingResult { Packed, InsufficientMemory, BufferTooSmall };

PackingResult PackingStage(const PackingInput& input);

}  // namespace lodrepack
