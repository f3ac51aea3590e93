/*
 * Lays out and writes the new archive, and checks an archive read back against that layout.
 * NewArchiveOffsets hands out consecutive data offsets from DataAreaStart and refuses growth past
 * MaxArchiveBytes. WriteArchiveStart writes the header and a zeroed index area, and WriteIndex
 * later fills in the entries. CheckWrittenLayout walks the read-back entries, recomputing the same
 * offsets.
 */
#include "archive/archive_writer.h"

#include <algorithm>
#include <string>

#include "archive/archive_reader.h"
#include "base/byte_access.h"
#include "base/fault.h"
#include "base/plural.h"

namespace lodrepack {

void NewArchiveOffsets::CheckRoom(std::uint64_t stored_length) const {
  // end_ stays below 2^31 and the sum is 64-bit, so it cannot wrap. With end_ at 2147000000, a
  // 500000-byte member would end at 2147500000, past 2147483647, and is refused.
  if (end_ + stored_length > MaxArchiveBytes)
    throw Fault("записать файл", DisplayName(archive_),
                "архив вырос бы больше " + Counted(MaxArchiveBytes, nouns::OfBytes));
}

std::uint32_t NewArchiveOffsets::Next(std::uint64_t stored_length) {
  CheckRoom(stored_length);
  const std::uint32_t offset = end_;
  // After CheckRoom the new end is at most MaxArchiveBytes, so the cast loses nothing.
  end_ += static_cast<std::uint32_t>(stored_length);
  return offset;
}

IndexEntry NewEntry(std::string_view name, std::uint32_t data_offset, std::uint32_t size,
                    std::uint32_t packed_size) {
  IndexEntry entry{.data_offset = data_offset, .size = size, .packed_size = packed_size};
  std::copy_n(name.begin(), std::min(name.size(), NameSize), entry.name.begin());
  return entry;
}

void WriteArchiveStart(ByteSink& output, const ArchiveHeader& header) {
  // One write from offset 0, with no seek after the header: a file's seek would flush it, and a
  // full disk would be told as a failed seek rather than a failed write.
  std::vector<std::uint8_t> start(DataAreaStart, 0);
  std::copy(header.bytes.begin(), header.bytes.end(), start.begin());
  output.WriteAt(0, start);
}

void WriteIndex(ByteSink& output, const std::vector<IndexEntry>& entries) {
  if (entries.size() > IndexCapacity)
    throw Fault("записать файл", output.FaultName(),
                "в оглавлении нового архива помещается не больше " + std::to_string(IndexCapacity) +
                    " записей, а их " + std::to_string(entries.size()));
  std::vector<std::uint8_t> index(EntrySize * entries.size());
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const IndexEntry& entry = entries[k];
    // All 12 bytes are passed, padding included, so the stored name is written back as it was.
    const std::string_view name(reinterpret_cast<const char*>(entry.name.data()), NameSize);
    const EntryBytes bytes = EncodeEntry(name, entry.data_offset, entry.size, entry.packed_size);
    std::copy(bytes.begin(), bytes.end(),
              index.begin() + static_cast<std::ptrdiff_t>(EntrySize * k));
  }
  output.WriteAt(HeaderSize, index);
}

void CheckWrittenLayout(const std::vector<IndexEntry>& entries, std::uint64_t file_size,
                        const Refusal& refuse) {
  if (file_size < DataAreaStart) refuse("файл короче области данных");
  std::uint64_t end = DataAreaStart;  // where the data handed out so far end
  for (std::size_t k = 0; k < entries.size(); ++k) {
    if (entries[k].data_offset != end)
      refuse(MemberLabel(k, entries[k]) + ": смещение данных не то");
    end += StoredLength(entries[k]);
  }
  // With no entries, only a file of exactly DataAreaStart bytes passes.
  if (end != file_size) refuse("после данных последнего элемента есть лишние байты");
}

}  // namespace lodrepack
