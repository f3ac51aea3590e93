// Reading an archive's header and index as outside input: every count and offset is checked
// against the bytes the file holds before it is used.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_layout.h"

namespace lodrepack {

struct ArchiveIndex {
  ArchiveHeader header;
  std::vector<IndexEntry> entries;
  std::uint64_t file_size = 0;
};

// Reads the header and every index entry; the file must hold them all.
ArchiveIndex ReadArchiveIndex(const std::filesystem::path& archive);

// Each of these throws a Fault ("проверить архив", the archive's name, the reason) on the first
// entry that fails.
void CheckEntryCapacity(const ArchiveIndex& index, const std::filesystem::path& archive);
// Every name is a plain file name, and no two are equal once lower-cased.
void CheckMemberNames(const ArchiveIndex& index, const std::filesystem::path& archive);
// Every member's data lies inside the file.
void CheckMemberData(const ArchiveIndex& index, const std::filesystem::path& archive);

// The bytes of a member's data in the archive: packed size if it is compressed, else its size.
constexpr std::uint32_t StoredLength(const IndexEntry& entry) {
  return entry.packed_size != 0 ? entry.packed_size : entry.size;
}

}  // namespace lodrepack
