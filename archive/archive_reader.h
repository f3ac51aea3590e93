// Reading an archive's header and index as outside input: every count and offset is checked
// against the bytes the archive holds before it is used, whether they are a file's or held in
// memory (a MemoryFile, for tests and fuzz targets). This is the one place where an archive is
// read and checked; the run's first look at the source, the unpacker and the read-back of the new
// archive each choose the checks they need.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_layout.h"
#include "base/byte_access.h"
#include "base/plural.h"

namespace lodrepack {

struct ArchiveIndex {
  ArchiveHeader header;
  std::vector<IndexEntry> entries;
  std::uint64_t file_size = 0;
};

// What ReadArchiveIndex checks beyond the file holding the header and the whole index, in this
// order.
struct IndexChecks {
  bool capacity = false;  // the new archive has room for every entry (IndexCapacity)
  bool names = false;     // every name is a plain file name, and no two are equal once lower-cased
  bool data = false;      // every member's data lies inside the file
};

inline constexpr IndexChecks EveryIndexCheck{.capacity = true, .names = true, .data = true};

// What a refusal says first when the file's bytes are no archive: the user may have chosen
// some other file.
inline constexpr const char* NotAnArchive = "это не LOD-архив или он повреждён";
// The operation a refusal names unless the caller gives another.
inline constexpr const char* CheckArchiveOperation = "проверить архив";
// The operation a failed unpack names, in the unpacker's own messages and in the run's.
inline constexpr const char* ExtractArchiveOperation = "распаковать архив";

// How messages name the i-th entry (counted from 0): "элемент 3 «MAP01.PCX»".
std::string MemberLabel(std::size_t i, const IndexEntry& entry);
// Members as counted ("3 элемента") and after "из" ("из 1 элемента", "из 3 элементов").
namespace nouns {
inline constexpr Noun Members{"элемент", "элемента", "элементов"};
inline constexpr Noun OfMembers{"элемента", "элементов", "элементов"};
}  // namespace nouns

// Reads the header and every index entry, then makes the checks asked for. Throws a Fault
// (`operation`, the archive's name, the reason) on the first thing that fails: a folder, or a
// file too short for the header or the index, first; then each check on the first entry that
// fails it. A file that is no archive as this reads it starts its reason with NotAnArchive,
// the technical reason after it; a folder, and an index too big for the new archive, do not.
ArchiveIndex ReadArchiveIndex(const std::filesystem::path& archive, IndexChecks checks = {},
                              const std::string& operation = CheckArchiveOperation);
// The same from bytes already open, a File or a MemoryFile, named as they name themselves.
ArchiveIndex ReadArchiveIndex(ByteSource& archive, IndexChecks checks = {},
                              const std::string& operation = CheckArchiveOperation);

}  // namespace lodrepack
