/*
 * Tests the reader's checks on an archive taken as outside input. Every cut of a small two-entry
 * archive's header and index is refused. Each optional check (capacity, names, data) refuses only
 * when asked, in the caller's operation words. Bad names are told from good ones, and names equal
 * once lower-cased are refused.
 */
#include "archive/archive_reader.h"

#include <gtest/gtest.h>

#include "archive/archive_layout.h"
#include "archive/member_names.h"
#include "base/fault.h"
#include "base/file.h"
#include "testkit/archive_builder.h"
#include "testkit/expect_fault.h"
#include "testkit/test_folder.h"

namespace lodrepack {
namespace {

using testing::TestFolder;

// The checks of an archive as outside input, on an archive cut at every length and on bad
// names. Each refusal names the archive.
std::string TwoEntryArchive() {
  // The data begins right after the two entries, at 92 + 2 * 32 = 156. A.TXT's 2 bytes "hi" sit at
  // 156 and b.pcx's 1 byte "X" at 158, 159 bytes in all.
  ArchiveHeader header;
  header.bytes[8] = 2;
  std::string bytes(header.bytes.begin(), header.bytes.end());
  for (auto e : {EncodeEntry("A.TXT", 156, 2, 0), EncodeEntry("b.pcx", 158, 1, 0)})
    bytes.append(e.begin(), e.end());
  return bytes + "hiX";
}

// The archive is cut in memory; the reader takes it as it takes a file.
TEST(ArchiveCheck, EveryCutOfTheIndexIsRefused) {
  const std::string whole = TwoEntryArchive();
  // Lengths 0 to 155 cut the header or one of the two entries; the data area starts at 156.
  for (std::size_t length = 0; length < HeaderSize + 2 * EntrySize; ++length) {
    MemoryFile cut("cut.lod", AsBytes(whole.substr(0, length)));
    const auto fault = testing::CaughtFault([&] { ReadArchiveIndex(cut); });
    ASSERT_TRUE(fault) << "length " << length << " was accepted";
    EXPECT_EQ(fault->file(), "cut.lod");
    EXPECT_EQ(fault->operation(), "проверить архив");
    EXPECT_TRUE(fault->reason().starts_with("это не LOD-архив или он повреждён: "))
        << fault->reason();
  }
  MemoryFile full("whole.lod", AsBytes(whole));
  const ArchiveIndex index = ReadArchiveIndex(full, EveryIndexCheck);
  ASSERT_EQ(index.entries.size(), 2u);
  MemoryFile short_by_one("short.lod", AsBytes(whole.substr(0, whole.size() - 1)));
  // Losing the last data byte leaves the index whole, so only the data check refuses the archive.
  EXPECT_NO_THROW(ReadArchiveIndex(short_by_one));
  EXPECT_THROW(ReadArchiveIndex(short_by_one, {.data = true}), Fault);
}

// Each check refuses only when the caller asks for it, and in the caller's words.
TEST(ArchiveCheck, EachCheckIsMadeOnlyWhenAskedFor) {
  // One entry past the capacity: 10001 entries, the count 0x2711 written as bytes 0x11 and 0x27.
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
       "в оглавлении 10001 запись, а новый архив вмещает не больше 10000"},
      {"a name with a path in it",
       testing::BuildArchive({{{"ok.pcx", "x"}, {"a/b.txt", "y"}}}),
       {.names = true},
       "это не LOD-архив или он повреждён: элемент 2 «a/b.txt»: в имени есть разделитель пути"},
      {"data past the end",
       whole.substr(0, whole.size() - 1),
       {.data = true},
       "это не LOD-архив или он повреждён: элемент 2 «b.pcx»: данные за концом файла (до байта "
       "159 из 158)"},
  };
  TestFolder folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    folder.Write("a.lod", c.bytes);
    // With no checks asked for, every case is read without a fault.
    EXPECT_NO_THROW(ReadArchiveIndex(folder / "a.lod"));
    EXPECT_EQ(testing::FaultText([&] { ReadArchiveIndex(folder / "a.lod", c.asked); }),
              "Не удалось проверить архив «a.lod»: " + c.reason);
    // The third argument replaces the operation words at the head of the message; the reason stays
    // the same.
    EXPECT_EQ(testing::FaultText(
                  [&] { ReadArchiveIndex(folder / "a.lod", c.asked, "проверить новый архив"); }),
              "Не удалось проверить новый архив «a.lod»: " + c.reason);
  }
}

TEST(ArchiveCheck, RefusesNamesThatAreNoPlainFileName) {
  const std::string bad[] = {"",        "a/b.txt",  "a\\b.txt", "c:x.txt", std::string("a\x01.txt"),
                             ".",       "..",       "a.txt.",   "a.txt ",  "CON",
                             "con.txt", "Lpt9.pcx", "COM1"};
  // Refused: empty names, path separators, a drive colon, control bytes, dot names, a trailing dot
  // or space, and device names with or without an extension.
  for (const auto& name : bad) EXPECT_NE(NameProblem(name), "") << name;
  const std::string good[] = {"a.txt",   "console.txt",  "com10.txt",   "lpt.pcx",
                              ".hidden", "abcdefgh.def", "\xC0\xE1.txt"};
  // Device names are matched whole: console.txt, com10.txt and lpt.pcx are accepted.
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
  // The message numbers entries from 1 and names the later of the two duplicates.
  EXPECT_EQ(testing::FaultText([&] { ReadArchiveIndex(folder / "dup.lod", {.names = true}); }),
            "Не удалось проверить архив «dup.lod»: это не LOD-архив или он повреждён: элемент 2 "
            "«MAP.PCX»: то же имя, что у элемента 1");
}

}  // namespace
}  // namespace lodrepack
