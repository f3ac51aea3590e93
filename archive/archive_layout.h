// The byte layout of a LOD archive.
//
// An archive starts with a 92-byte header. Bytes 8 and 9 hold the number of index entries, an
// unsigned 16-bit little-endian value; the other 90 bytes are carried over untouched. The index
// follows at offset 92: one 32-byte entry per member. The archive we write keeps room for
// IndexCapacity entries and puts member data from DataAreaStart on.
//
//   entry +0   name          12 bytes, NUL-padded (a 12-byte name has no NUL)
//         +12  reserved      4 bytes, written as zeros
//         +16  data offset   u32, where the member's data starts in the file
//         +20  size          u32, the member's length once unpacked
//         +24  reserved      4 bytes, written as zeros
//         +28  packed size   u32, the length of its zlib stream; 0 for a member stored as is
//
// Every integer is little-endian. The archive we write never grows past MaxArchiveBytes, so every
// offset and size in it, and every number in the work lists, stays below 2^31.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace lodrepack {

class ByteSink;
class ByteSource;

inline constexpr std::size_t HeaderSize = 92;
inline constexpr std::size_t EntrySize = 32;
inline constexpr std::size_t NameSize = 12;
inline constexpr std::size_t EntryCountOffset = 8;  // u16 within the header
inline constexpr std::uint32_t DataAreaStart = 320092;
inline constexpr std::uint32_t IndexCapacity = 10000;
static_assert(HeaderSize + EntrySize * IndexCapacity == DataAreaStart);
inline constexpr std::uint32_t MaxArchiveBytes = 0x7FFFFFFF;

// Offsets of the fields within an entry.
inline constexpr std::size_t EntryNameOffset = 0;
inline constexpr std::size_t EntryReserved1Offset = 12;
inline constexpr std::size_t EntryDataOffset = 16;
inline constexpr std::size_t EntrySizeOffset = 20;
inline constexpr std::size_t EntryReserved2Offset = 24;
inline constexpr std::size_t EntryPackedSizeOffset = 28;

using EntryCount = std::uint16_t;
using NameField = std::array<std::uint8_t, NameSize>;
using EntryBytes = std::array<std::uint8_t, EntrySize>;

// The first 92 bytes of an archive, as raw bytes.
struct ArchiveHeader {
  std::array<std::uint8_t, HeaderSize> bytes{};
  bool operator==(const ArchiveHeader&) const = default;
};

// One index entry, decoded. The reserved fields are kept only so that nothing is lost on reading.
struct IndexEntry {
  NameField name{};
  std::uint32_t reserved1 = 0;
  std::uint32_t data_offset = 0;
  std::uint32_t size = 0;
  std::uint32_t reserved2 = 0;
  std::uint32_t packed_size = 0;
  bool operator==(const IndexEntry&) const = default;
};

constexpr std::uint64_t EntryOffset(std::uint32_t index) {
  return HeaderSize + std::uint64_t{EntrySize} * index;
}

// The bytes of a member's data in the archive: packed size if it is compressed, else its size.
constexpr std::uint32_t StoredLength(const IndexEntry& entry) {
  return entry.packed_size != 0 ? entry.packed_size : entry.size;
}

EntryCount CountEntries(const ArchiveHeader& header);

std::array<std::uint8_t, 4> EncodeU32(std::uint32_t value);
std::uint32_t DecodeU32(const std::uint8_t* bytes);

IndexEntry DecodeEntry(const EntryBytes& bytes);
// Entry i of an index read whole: `table` holds the bytes from HeaderSize on.
IndexEntry DecodeEntryAt(std::span<const std::uint8_t> table, std::size_t i);
// The name text is cut or NUL-padded to 12 bytes; a trailing NUL in it changes nothing.
EntryBytes EncodeEntry(std::string_view name, std::uint32_t data_offset, std::uint32_t size,
                       std::uint32_t packed_size);

// The name as stored: the bytes of the field before its first NUL.
std::string StoredName(const NameField& field);

ArchiveHeader ReadHeader(ByteSource& archive);
void WriteHeader(ByteSink& output, const ArchiveHeader& header);

}  // namespace lodrepack
