/*
 * Tests the fixed LOD layout: the entry count in header bytes 8 and 9, and where entries sit. It
 * also checks each index entry's field order and little-endian encoding, how names are cut or
 * padded to twelve bytes, and that a header and entry names survive a write and a read.
 */
#include "archive/archive_layout.h"

#include <gtest/gtest.h>

#include "base/file.h"
#include "testkit/archive_builder.h"
#include "testkit/test_folder.h"

namespace lodrepack {
namespace {

using testing::Bytes;
using testing::TestFolder;

std::string AsText(const EntryBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(ArchiveLayout, EntryCountIsBytesEightAndNine) {
  ArchiveHeader header;
  header.bytes[8] = 0x05;
  header.bytes[9] = 0x01;
  header.bytes[10] = 0xFF;  // belongs to the trailing bytes
  // Little-endian: 0x05 + 0x01 * 256 = 261.
  EXPECT_EQ(CountEntries(header), 261);
  header.bytes[8] = header.bytes[9] = 0;
  EXPECT_EQ(CountEntries(header), 0);
  header.bytes[8] = header.bytes[9] = 0xFF;
  EXPECT_EQ(CountEntries(header), 65535);
}

TEST(ArchiveLayout, EntriesSitBetweenHeaderAndDataArea) {
  EXPECT_EQ(EntryOffset(0), 92u);
  // Entries are 32 bytes after a 92-byte header: 92 + 9999 * 32 = 320060. The last entry ends
  // where the data area starts, at 320092.
  EXPECT_EQ(EntryOffset(9999), 320060u);
  EXPECT_EQ(EntryOffset(9999) + EntrySize, DataAreaStart);
}

TEST(ArchiveLayout, EncodesEntryFieldByField) {
  // name map01.pcx + 3 NUL, 4 zeros, offset 320092, size 5000, 4 zeros, packed size 1234
  const std::string expected =
      "map01.pcx" + Bytes({0,    0, 0, 0, 0, 0, 0, 0x5C, 0xE2, 0x04, 0, 0x88,
                           0x13, 0, 0, 0, 0, 0, 0, 0xD2, 0x04, 0,    0});
  // Offset 320092 is 0x04E25C, written as 5C E2 04 00. Size 5000 is 0x1388 and packed size 1234 is
  // 0x04D2, each written low byte first.
  EXPECT_EQ(AsText(EncodeEntry("map01.pcx", 320092, 5000, 1234)), expected);
  // A trailing NUL in the name text changes nothing.
  EXPECT_EQ(AsText(EncodeEntry(std::string("map01.pcx") + '\0', 320092, 5000, 1234)), expected);
}

TEST(ArchiveLayout, NamesAreCutOrPaddedToTwelveBytes) {
  struct Case {
    std::string text;
    std::string field;
  } cases[] = {
      {"abcdefgh.def", "abcdefgh.def"},    // 12 characters: no NUL
      {"abcdefghij.pcx", "abcdefghij.p"},  // longer: cut
      {"a", "a" + std::string(11, '\0')},  // short: padded
      {"", std::string(12, '\0')},
  };
  for (const auto& c : cases) {
    auto bytes = EncodeEntry(c.text, 0, 0, 0);
    // Only the first twelve bytes, the name field, are compared.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 12), c.field) << c.text;
  }
}

TEST(ArchiveLayout, DecodeReadsBackEveryField) {
  auto bytes = EncodeEntry("x.txt", 0x01020304, 0xFFFFFFFF, 7);
  // Byte 12 is the low byte of reserved1, so reserved1 reads back as 9.
  bytes[12] = 9;  // reserved bytes survive reading
  IndexEntry entry = DecodeEntry(bytes);
  EXPECT_EQ(StoredName(entry.name), "x.txt");
  EXPECT_EQ(entry.reserved1, 9u);
  EXPECT_EQ(entry.data_offset, 0x01020304u);
  // The largest 32-bit size comes back unchanged.
  EXPECT_EQ(entry.size, 0xFFFFFFFFu);
  EXPECT_EQ(entry.packed_size, 7u);
}

TEST(ArchiveLayout, HeaderAndEntriesGoBackByteForByte) {
  TestFolder folder;
  ArchiveHeader header;
  for (std::size_t i = 0; i < HeaderSize; ++i) header.bytes[i] = static_cast<std::uint8_t>(i * 7);
  // Bytes 8 and 9 are overwritten so that the header declares the two entries written below.
  header.bytes[8] = 2;
  header.bytes[9] = 0;
  {
    File out = File::CreateExclusive(folder / "a.lod");
    WriteHeader(out, header);
    testing::WriteEntry(out, 0, "TILES1.PCX", 400, 10, 0);
    testing::WriteEntry(out, 1, "abcdefgh.def", 410, 5, 3);
    out.WriteAt(412, AsBytes(Bytes({1, 2})));
    out.Close();
  }
  File in = File::OpenRead(folder / "a.lod");
  EXPECT_EQ(ReadHeader(in).bytes, header.bytes);
  EXPECT_EQ(StoredName(testing::ReadEntryName(in, 0)), "TILES1.PCX");
  EXPECT_EQ(StoredName(testing::ReadEntryName(in, 1)), "abcdefgh.def");
}

}  // namespace
}  // namespace lodrepack
