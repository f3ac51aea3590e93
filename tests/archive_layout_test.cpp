#include "archive/archive_layout.h"

#include <gtest/gtest.h>

#include "archive/archive_check.h"
#include "archive/member_names.h"
#include "base/fault.h"
#include "base/file.h"
#include "testkit/archive_builder.h"
#include "testkit/expect_fault.h"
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
  EXPECT_EQ(CountEntries(header), 261);
  header.bytes[8] = header.bytes[9] = 0;
  EXPECT_EQ(CountEntries(header), 0);
  header.bytes[8] = header.bytes[9] = 0xFF;
  EXPECT_EQ(CountEntries(header), 65535);
}

TEST(ArchiveLayout, EntriesSitBetweenHeaderAndDataArea) {
  EXPECT_EQ(EntryOffset(0), 92u);
  EXPECT_EQ(EntryOffset(9999), 320060u);
  EXPECT_EQ(EntryOffset(9999) + EntrySize, DataAreaStart);
}

TEST(ArchiveLayout, EncodesEntryFieldByField) {
  // name map01.pcx + 3 NUL, 4 zeros, offset 320092, size 5000, 4 zeros, packed size 1234
  const std::string expected =
      "map01.pcx" + Bytes({0,    0, 0, 0, 0, 0, 0, 0x5C, 0xE2, 0x04, 0, 0x88,
                           0x13, 0, 0, 0, 0, 0, 0, 0xD2, 0x04, 0,    0});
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
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 12), c.field) << c.text;
  }
}

TEST(ArchiveLayout, DecodeReadsBackEveryField) {
  auto bytes = EncodeEntry("x.txt", 0x01020304, 0xFFFFFFFF, 7);
  bytes[12] = 9;  // reserved bytes survive reading
  IndexEntry entry = DecodeEntry(bytes);
  EXPECT_EQ(StoredName(entry.name), "x.txt");
  EXPECT_EQ(entry.reserved1, 9u);
  EXPECT_EQ(entry.data_offset, 0x01020304u);
  EXPECT_EQ(entry.size, 0xFFFFFFFFu);
  EXPECT_EQ(entry.packed_size, 7u);
}

TEST(ArchiveLayout, HeaderAndEntriesGoBackByteForByte) {
  TestFolder folder;
  ArchiveHeader header;
  for (std::size_t i = 0; i < HeaderSize; ++i) header.bytes[i] = static_cast<std::uint8_t>(i * 7);
  header.bytes[8] = 2;
  header.bytes[9] = 0;
  {
    File out = File::Create(folder / "a.lod");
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

// The checks of an archive as outside input, on an archive cut at every length and on bad
// names. Each refusal names the archive.
std::string TwoEntryArchive() {
  ArchiveHeader header;
  header.bytes[8] = 2;
  std::string bytes(header.bytes.begin(), header.bytes.end());
  for (auto e : {EncodeEntry("A.TXT", 156, 2, 0), EncodeEntry("b.pcx", 158, 1, 0)})
    bytes.append(e.begin(), e.end());
  return bytes + "hiX";
}

TEST(ArchiveCheck, EveryCutOfTheIndexIsRefused) {
  TestFolder folder;
  const std::string whole = TwoEntryArchive();
  for (std::size_t length = 0; length < HeaderSize + 2 * EntrySize; ++length) {
    folder.Write("cut.lod", whole.substr(0, length));
    const auto fault = testing::CaughtFault([&] { ReadArchiveIndex(folder / "cut.lod"); });
    ASSERT_TRUE(fault) << "length " << length << " was accepted";
    EXPECT_EQ(fault->file(), "cut.lod");
    EXPECT_EQ(fault->operation(), "проверить архив");
  }
  folder.Write("whole.lod", whole);
  const ArchiveIndex index = ReadArchiveIndex(folder / "whole.lod", EveryIndexCheck);
  ASSERT_EQ(index.entries.size(), 2u);
  folder.Write("short.lod", whole.substr(0, whole.size() - 1));
  EXPECT_NO_THROW(ReadArchiveIndex(folder / "short.lod"));
  EXPECT_THROW(ReadArchiveIndex(folder / "short.lod", {.data = true}), Fault);
}

// Each check refuses only when the caller asks for it, and in the caller's words.
TEST(ArchiveCheck, EachCheckIsMadeOnlyWhenAskedFor) {
  std::string many(HeaderSize + EntrySize * (IndexCapacity + 1), '\0');
  many[8] = static_cast<char>((IndexCapacity + 1) & 0xFF);
  many[9] = static_cast<char>((IndexCapacity + 1) >> 8);
  const std::string whole = TwoEntryArchive();
  struct Case {
    const char* what;
    std::string bytes;
    IndexChecks asked;
    std::string reason;
  } cases[] = {
      {"more entries than the new archive holds",
       many,
       {.capacity = true},
       "в оглавлении 10001 записей, а новый архив вмещает не больше 10000"},
      {"a name with a path in it",
       testing::BuildArchive({{{"ok.pcx", "x"}, {"a/b.txt", "y"}}}),
       {.names = true},
       "элемент 2 «a/b.txt»: в имени есть разделитель пути"},
      {"data past the end",
       whole.substr(0, whole.size() - 1),
       {.data = true},
       "элемент 2 «b.pcx»: данные за концом файла (до байта 159 из 158)"},
  };
  TestFolder folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    folder.Write("a.lod", c.bytes);
    EXPECT_NO_THROW(ReadArchiveIndex(folder / "a.lod"));
    EXPECT_EQ(testing::FaultText([&] { ReadArchiveIndex(folder / "a.lod", c.asked); }),
              "Не удалось проверить архив «a.lod»: " + c.reason);
    EXPECT_EQ(testing::FaultText(
                  [&] { ReadArchiveIndex(folder / "a.lod", c.asked, "проверить новый архив"); }),
              "Не удалось проверить новый архив «a.lod»: " + c.reason);
  }
}

TEST(ArchiveCheck, RefusesNamesThatAreNoPlainFileName) {
  const std::string bad[] = {"",        "a/b.txt",  "a\\b.txt", "c:x.txt", std::string("a\x01.txt"),
                             ".",       "..",       "a.txt.",   "a.txt ",  "CON",
                             "con.txt", "Lpt9.pcx", "COM1"};
  for (const auto& name : bad) EXPECT_NE(NameProblem(name), "") << name;
  const std::string good[] = {"a.txt",   "console.txt",  "com10.txt",   "lpt.pcx",
                              ".hidden", "abcdefgh.def", "\xC0\xE1.txt"};
  for (const auto& name : good) EXPECT_EQ(NameProblem(name), "") << name;
}

TEST(ArchiveCheck, RefusesNamesEqualOnceLowerCased) {
  TestFolder folder;
  ArchiveHeader header;
  header.bytes[8] = 2;
  std::string bytes(header.bytes.begin(), header.bytes.end());
  for (auto e : {EncodeEntry("Map.pcx", 0, 0, 0), EncodeEntry("MAP.PCX", 0, 0, 0)})
    bytes.append(e.begin(), e.end());
  folder.Write("dup.lod", bytes);
  EXPECT_EQ(testing::FaultText([&] { ReadArchiveIndex(folder / "dup.lod", {.names = true}); }),
            "Не удалось проверить архив «dup.lod»: элемент 2 «MAP.PCX»: то же имя, что у "
            "элемента 1");
}

}  // namespace
}  // namespace lodrepack
