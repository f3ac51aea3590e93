// Where a run takes its members' content from.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "archive/archive_layout.h"
#include "base/file.h"

namespace lodrepack {

enum class MemberSource {
  // The files the unpacker writes in the archive's folder, under the members' names, each
  // deleted once packed; the work files carry names and sizes between the stages beside them.
  UnpackedFiles,
  // The source archive itself, a member it holds compressed inflated: neither a member's file
  // nor a work file is written in any folder, and the unpacker is not started.
  SourceArchive,
};

// Where one member of an edited archive comes from: a member of an archive held open (the source,
// or another merged into it), or a user's file, read as it is and never removed.
struct MemberOrigin {
  std::string name;  // the new archive's name for it, lower-cased as the index stores names
  // Its entry in `archive` (its place there is `index`); for a file, its size alone.
  IndexEntry entry;
  std::size_t index = 0;
  File* archive = nullptr;     // none for a file
  std::filesystem::path file;  // the user's file
};

}  // namespace lodrepack
