#include "archive/archive_writer.h"

#include <gtest/gtest.h>

#include <optional>
#include <type_traits>

#include "archive/archive_reader.h"
#include "base/fault.h"
#include "base/file.h"
#include "testkit/expect_fault.h"
#include "testkit/test_folder.h"

namespace lodrepack {
namespace {

using testing::TestFolder;

// A small archive's members. The writer does not look into a stream, so a packed member's
// "stream" here is any bytes.
struct Row {
  std::string name;
  std::uint32_t size;
  std::string data;  // as stored: the stream for a packed member, else the member's bytes
  bool packed;
  std::uint32_t offset;  // where its data must go
};
const Row Rows[] = {
    {"map01.pcx", 5000, std::string(5000, 'm'), false, 320092},
    {"sprites.def", 70000, "a stream of 19 byte", true, 325092},
    {"empty.txt", 0, "", false, 325111},        // takes no room: the next starts here too
    {"abcdefgh.msk", 3, "end", false, 325111},  // a 12-byte name, no NUL
};

// Writes Rows through the writer's three steps, each member's data where NewArchiveOffsets puts
// it: appended to a file, as the run does, where WriteArchiveStart left it; returns the entries
// written.
template <class Output>
std::vector<IndexEntry> WriteRows(Output& out, const ArchiveHeader& header) {
  std::vector<IndexEntry> written;
  WriteArchiveStart(out, header);
  NewArchiveOffsets offsets(out.FaultName());
  for (const Row& row : Rows) {
    const auto packed_size = static_cast<std::uint32_t>(row.packed ? row.data.size() : 0);
    const std::uint32_t offset = offsets.Next(row.data.size());
    EXPECT_EQ(offset, row.offset) << row.name;
    if constexpr (std::is_same_v<Output, File>)
      out.Write(AsBytes(row.data));
    else
      out.WriteAt(offset, AsBytes(row.data));
    written.push_back(NewEntry(row.name, offset, row.size, packed_size));
  }
  WriteIndex(out, written);
  EXPECT_EQ(offsets.end(), 325114u);
  return written;
}

// An archive written through the writer and read back by the reader: the header, every entry
// and every member's data come back as written, the data where the table says. Written in
// memory, it holds the very bytes of the file.
TEST(ArchiveWriter, WhatIsWrittenReadsBack) {
  ArchiveHeader header;
  for (std::size_t i = 0; i < HeaderSize; ++i) header.bytes[i] = static_cast<std::uint8_t>(i * 5);
  header.bytes[EntryCountOffset] = static_cast<std::uint8_t>(std::size(Rows));
  header.bytes[EntryCountOffset + 1] = 0;

  TestFolder folder;
  std::vector<IndexEntry> written;
  {
    File out = File::CreateExclusive(folder / "lod.lod");
    written = WriteRows(out, header);
    out.Close();
  }
  MemoryFile in_memory("lod.lod");
  EXPECT_EQ(WriteRows(in_memory, header), written);
  EXPECT_EQ(std::string(in_memory.bytes().begin(), in_memory.bytes().end()),
            folder.Read("lod.lod"));

  const ArchiveIndex index = ReadArchiveIndex(folder / "lod.lod", EveryIndexCheck);
  EXPECT_EQ(index.header, header);
  EXPECT_EQ(index.file_size, 325114u);
  ASSERT_EQ(index.entries, written);
  EXPECT_EQ(testing::FaultText([&] { CheckWrittenLayout(index.entries, index.file_size, {}); }),
            "");
  const std::string archive = folder.Read("lod.lod");
  for (std::size_t i = 0; i < std::size(Rows); ++i) {
    const IndexEntry& entry = index.entries[i];
    SCOPED_TRACE(Rows[i].name);
    EXPECT_EQ(StoredName(entry.name), Rows[i].name);
    EXPECT_EQ(entry.data_offset, Rows[i].offset);
    EXPECT_EQ(entry.size, Rows[i].size);
    EXPECT_EQ(entry.packed_size, Rows[i].packed ? Rows[i].data.size() : 0u);
    EXPECT_EQ(archive.substr(entry.data_offset, StoredLength(entry)), Rows[i].data);
  }
  // The index area past the last entry stays zeros up to the data.
  const auto index_end =
      static_cast<std::size_t>(EntryOffset(static_cast<std::uint32_t>(std::size(Rows))));
  EXPECT_EQ(archive.substr(index_end, DataAreaStart - index_end),
            std::string(DataAreaStart - index_end, '\0'));
}

// The archive never grows past MaxArchiveBytes: data that would end past it are refused,
// naming the file, and the offsets handed out before stay as they were.
TEST(ArchiveWriter, RefusesToGrowPastTheLimit) {
  constexpr std::uint64_t Room = MaxArchiveBytes - DataAreaStart;  // all the data can take
  struct Case {
    const char* what;
    std::vector<std::uint64_t> lengths;
    std::optional<std::size_t> refused;  // the one refused, if any
    std::uint32_t end;                   // where the data handed out end
  } cases[] = {
      {"data filling the archive to the limit", {Room - 10, 10}, std::nullopt, MaxArchiveBytes},
      {"an empty member at the limit", {Room, 0}, std::nullopt, MaxArchiveBytes},
      {"one byte past the limit", {Room - 10, 11}, 1, MaxArchiveBytes - 10},
      {"a first member too long", {Room + 1}, 0, DataAreaStart},
      {"a length no offset can hold", {std::uint64_t{1} << 32}, 0, DataAreaStart},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NewArchiveOffsets offsets("sprites.lod");
    for (std::size_t i = 0; i < c.lengths.size(); ++i) {
      const std::uint32_t before = offsets.end();
      std::optional<std::uint32_t> offset;
      const std::string fault = testing::FaultText([&] { offset = offsets.Next(c.lengths[i]); });
      if (i == c.refused) {
        EXPECT_EQ(fault,
                  "Не удалось записать файл «sprites.lod»: архив вырос бы больше "
                  "2147483647 байтов");
        EXPECT_EQ(offset, std::nullopt);
        EXPECT_EQ(offsets.end(), before);
        break;
      }
      EXPECT_EQ(fault, "");
      EXPECT_EQ(offset, before);  // each member's data right after the one before
    }
    EXPECT_EQ(offsets.end(), c.end);
  }
}

// The index area holds IndexCapacity entries and no more: one more would run into the members'
// data, so the writer refuses it, naming the output, before it writes a byte, in memory as in a
// file.
TEST(ArchiveWriter, RefusesMoreEntriesThanTheIndexHolds) {
  std::vector<IndexEntry> entries(IndexCapacity, NewEntry("a.txt", DataAreaStart, 0, 0));
  MemoryFile full("lod.lod");
  WriteIndex(full, entries);
  EXPECT_EQ(full.bytes().size(), DataAreaStart);  // the last entry ends where the data start

  entries.push_back(entries.back());
  const std::string refusal =
      "в оглавлении нового архива помещается не больше 10000 записей, а их 10001";
  MemoryFile over("new.lod");
  EXPECT_EQ(testing::FaultText([&] { WriteIndex(over, entries); }),
            "Не удалось записать файл «new.lod»: " + refusal);
  EXPECT_TRUE(over.bytes().empty());
  TestFolder folder;
  File out = File::CreateExclusive(folder / "lod.tmp");
  EXPECT_EQ(testing::FaultText([&] { WriteIndex(out, entries); }),
            "Не удалось записать файл «lod.tmp»: " + refusal);
  out.Close();
  EXPECT_EQ(folder.Read("lod.tmp"), "");
}

}  // namespace
}  // namespace lodrepack
