/*
 * Builds archive bytes in memory from an ArchiveTable: a header, an index sized for every member,
 * then each member's data. It also reads and writes single index entries of a File through the
 * layout's EncodeEntry and DecodeEntry, and wraps zlib for member streams. BuildArchive relies on
 * Compress for compressed members, and Inflate is the strict inverse for a known unpacked size.
 */
#include "testkit/archive_builder.h"

#include <zlib.h>

#include <stdexcept>

#include "archive/archive_layout.h"

namespace lodrepack::testing {

std::string Compress(const std::string& bytes) {
  // compressBound is zlib's worst-case output size, so a single compress call always has room; the
  // string is trimmed to the real length afterwards.
  uLongf length = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(length, '\0');
  if (compress(reinterpret_cast<Bytef*>(out.data()), &length,
               reinterpret_cast<const Bytef*>(bytes.data()),
               static_cast<uLong>(bytes.size())) != Z_OK)
    throw std::runtime_error("compress failed");
  out.resize(length);
  return out;
}

std::string Inflate(const std::string& stream, std::size_t expected_size) {
  std::string out(expected_size, '\0');
  uLongf length = static_cast<uLongf>(expected_size);
  uLong source_length = static_cast<uLong>(stream.size());
  int result = uncompress2(reinterpret_cast<Bytef*>(out.data()), &length,
                           reinterpret_cast<const Bytef*>(stream.data()), &source_length);
  // Three checks: the output must fill exactly expected_size, and every input byte must be
  // consumed. So a valid stream followed by one extra byte still throws, because source_length
  // comes back smaller than stream.size().
  if (result != Z_OK || length != expected_size || source_length != stream.size())
    throw std::runtime_error("not a zlib stream of " + std::to_string(expected_size) + " bytes");
  return out;
}

std::string BuildArchive(const ArchiveTable& table) {
  std::string header = table.header.value_or("");
  // A given header is cut or NUL-padded to HeaderSize; an empty one becomes all NULs, and the
  // pattern below is used only when no header is given at all.
  header.resize(HeaderSize, '\0');
  if (!table.header)
    for (std::size_t i = 0; i < HeaderSize; ++i) header[i] = static_cast<char>(0xA0 + i % 37);
  const std::uint16_t count =
      table.entry_count.value_or(static_cast<std::uint16_t>(table.members.size()));
  // The count is stored little-endian: 300 (0x012C) gives 0x2C, then 0x01. It may differ from
  // members.size(), but the index area is always sized by the members.
  header[EntryCountOffset] = static_cast<char>(count & 0xFF);
  header[EntryCountOffset + 1] = static_cast<char>(count >> 8);

  std::string archive = header;
  // The index area is zero-filled, so unused bytes of each slot and any gaps stay NUL.
  archive.resize(HeaderSize + EntrySize * table.members.size(), '\0');
  std::size_t next = archive.size();
  for (std::size_t i = 0; i < table.members.size(); ++i) {
    const MemberRow& member = table.members[i];
    const std::string data = member.compressed ? Compress(member.content) : member.content;
    // An explicit offset may point anywhere, even into the index or over earlier data. The next
    // member without an offset follows this one, not the furthest data.
    const std::size_t at = member.offset.value_or(static_cast<std::uint32_t>(next));
    // The archive grows with zeros when data would run past its end.
    if (archive.size() < at + data.size()) archive.resize(at + data.size(), '\0');
    archive.replace(at, data.size(), data);
    next = at + data.size();
    auto entry = EncodeEntry(member.name, static_cast<std::uint32_t>(at),
                             static_cast<std::uint32_t>(member.content.size()),
                             member.compressed ? static_cast<std::uint32_t>(data.size()) : 0);
    archive.replace(EntryOffset(static_cast<std::uint32_t>(i)), EntrySize,
                    std::string(entry.begin(), entry.end()));
  }
  return archive;
}

// Reads the EntrySize bytes of slot `index` at its fixed place, whatever entry count the header
// states.
IndexEntry ReadEntry(File& archive, std::uint32_t index) {
  EntryBytes bytes;
  archive.ReadAt(EntryOffset(index), bytes);
  return DecodeEntry(bytes);
}

NameField ReadEntryName(File& archive, std::uint32_t index) {
  return ReadEntry(archive, index).name;
}

void WriteEntry(File& output, std::uint32_t index, std::string_view name, std::uint32_t data_offset,
                std::uint32_t size, std::uint32_t packed_size) {
  output.WriteAt(EntryOffset(index), EncodeEntry(name, data_offset, size, packed_size));
}

// The preset dictionary is recorded in the stream header, so a plain uncompress, as Inflate uses,
// refuses the stream.
std::string CompressWithDictionary(const std::string& content) {
  z_stream z{};
  deflateInit(&z, Z_DEFAULT_COMPRESSION);
  const std::string dictionary = "dictionary";
  deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dictionary.data()),
                       static_cast<uInt>(dictionary.size()));
  // deflateBound, taken after init, covers the whole stream, so one deflate call with Z_FINISH can
  // write it all.
  std::string out(deflateBound(&z, static_cast<uLong>(content.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  z.avail_in = static_cast<uInt>(content.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  // total_out is the number of bytes deflate wrote.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace lodrepack::testing
