/*
 * Converts between an archive's raw bytes and its decoded entry count and index entries, all
 * little-endian. An entry is decoded by copying its 32 bytes and reading each u32 at its fixed
 * offset. It is encoded into a zeroed array, so the reserved fields come out as zeros. The header
 * is read and written whole at offset 0, and only its entry count is interpreted.
 */
#include "archive/archive_layout.h"

#include <algorithm>

#include "base/byte_access.h"

namespace lodrepack {

EntryCount CountEntries(const ArchiveHeader& header) {
  // The low byte comes first: bytes 0x10 and 0x27 give 16 + 256 * 39 = 10000 entries.
  return static_cast<EntryCount>(header.bytes[EntryCountOffset] +
                                 256 * header.bytes[EntryCountOffset + 1]);
}

std::array<std::uint8_t, 4> EncodeU32(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

std::uint32_t DecodeU32(const std::uint8_t* bytes) {
  return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
         std::uint32_t{bytes[3]} << 24;
}

IndexEntry DecodeEntry(const EntryBytes& bytes) {
  IndexEntry entry;
  std::copy_n(bytes.begin(), NameSize, entry.name.begin());
  entry.reserved1 = DecodeU32(&bytes[EntryReserved1Offset]);
  entry.data_offset = DecodeU32(&bytes[EntryDataOffset]);
  entry.size = DecodeU32(&bytes[EntrySizeOffset]);
  entry.reserved2 = DecodeU32(&bytes[EntryReserved2Offset]);
  entry.packed_size = DecodeU32(&bytes[EntryPackedSizeOffset]);
  return entry;
}

IndexEntry DecodeEntryAt(std::span<const std::uint8_t> table, std::size_t i) {
  EntryBytes bytes;
  // The table must hold at least (i + 1) * EntrySize bytes; entry 2 starts at byte 64 of it.
  std::copy_n(table.begin() + static_cast<std::ptrdiff_t>(i * EntrySize), EntrySize, bytes.begin());
  return DecodeEntry(bytes);
}

EntryBytes EncodeEntry(std::string_view name, std::uint32_t data_offset, std::uint32_t size,
                       std::uint32_t packed_size) {
  EntryBytes bytes{};
  // A name longer than 12 bytes is cut to its first 12; a shorter one keeps the zeros of the
  // value-initialised array as padding.
  std::copy_n(name.begin(), std::min(name.size(), NameSize), bytes.begin() + EntryNameOffset);
  auto put = [&bytes](std::size_t at, std::uint32_t value) {
    auto encoded = EncodeU32(value);
    std::copy(encoded.begin(), encoded.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  };
  put(EntryDataOffset, data_offset);
  put(EntrySizeOffset, size);
  put(EntryPackedSizeOffset, packed_size);
  return bytes;
}

std::string StoredName(const NameField& field) {
  // With no NUL, end is field.end() and all 12 bytes form the name.
  auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
  return std::string(field.begin(), end);
}

ArchiveHeader ReadHeader(ByteSource& archive) {
  ArchiveHeader header;
  archive.ReadAt(0, header.bytes);
  return header;
}

void WriteHeader(ByteSink& output, const ArchiveHeader& header) { output.WriteAt(0, header.bytes); }

}  // namespace lodrepack
