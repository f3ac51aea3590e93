// Builds LOD archives in memory from a readable table of members, for tests, fuzz seeds and
// the demo generator.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_layout.h"
#include "base/file.h"

namespace lodrepack::testing {

struct MemberRow {
  std::string name;         // the name field's text; cut or NUL-padded to 12 bytes
  std::string content;      // the member's bytes once unpacked
  bool compressed = false;  // stored as a zlib stream rather than as is
  // Where the data goes; by default right after the previous member (or after the index).
  std::optional<std::uint32_t> offset;
};

struct ArchiveTable {
  std::vector<MemberRow> members;
  // Header bytes other than the entry count; filled with a recognisable pattern by default.
  std::optional<std::string> header;
  // The entry count written in the header; by default the number of members.
  std::optional<std::uint16_t> entry_count;
};

std::string BuildArchive(const ArchiveTable& table);

// One index entry of an archive file, read or written in place.
IndexEntry ReadEntry(File& archive, std::uint32_t index);
NameField ReadEntryName(File& archive, std::uint32_t index);
void WriteEntry(File& output, std::uint32_t index, std::string_view name, std::uint32_t data_offset,
                std::uint32_t size, std::uint32_t packed_size);

// zlib's one-shot compress at the default level.
std::string Compress(const std::string& bytes);
// A zlib stream made with a preset dictionary: valid zlib, but not one a member can be.
std::string CompressWithDictionary(const std::string& bytes);
// Inflates a whole zlib stream; throws std::runtime_error when it is no valid stream.
std::string Inflate(const std::string& stream, std::size_t expected_size);

}  // namespace lodrepack::testing
