/*
 * Tests the list files that ListWriter writes and ListReader reads back. ListWriter::Create makes
 * a new file, and each Append call adds one CRLF-ended line. ListReader reads them back in the
 * same order, each NextName or NextNumber call taking one line and faulting once none is left. The
 * tests also cover refusal to create over anything already there, lenient spacing around numbers,
 * and lines that are not a valid size or offset.
 */
#include "archive/work_files.h"

#include <gtest/gtest.h>

#include "base/fault.h"
#include "testkit/expect_fault.h"
#include "testkit/test_folder.h"

namespace lodrepack {
namespace {

using testing::TestFolder;

TEST(WorkFiles, LinesEndInCrLfAndNamesKeepTheirNulBytes) {
  TestFolder folder;
  auto list = ListWriter::Create(folder / "name.tmp");
  // The length is passed explicitly so the trailing NUL bytes stay in the string; built from a
  // bare char pointer, it would stop at the first NUL.
  list.AppendName(std::string("TILES1.PCX\0\0", 12));
  list.AppendName(std::string("map01.pcx\0", 10));
  list.AppendNumber(0);
  list.AppendNumber(2147483647);
  list.Close();
  // 41 bytes: 12 + 2 for the first name, 10 + 2 for the second, 1 + 2 for 0 and 10 + 2 for
  // 2147483647.
  EXPECT_EQ(folder.Read("name.tmp"),
            std::string("TILES1.PCX\0\0\r\nmap01.pcx\0\r\n0\r\n2147483647\r\n", 41));

  auto reader = ListReader::Open(folder / "name.tmp");
  EXPECT_EQ(reader.NextName(), std::string("TILES1.PCX\0\0", 12));
  EXPECT_EQ(reader.NextName(), std::string("map01.pcx\0", 10));
  EXPECT_EQ(reader.NextNumber(), 0u);
  EXPECT_EQ(reader.NextNumber(), 2147483647u);
  // All four lines have been read, so a further read throws a Fault instead of returning an empty
  // name.
  EXPECT_THROW(reader.NextName(), Fault);
}

// A list is always a new file: whatever stands under its name (a file, a link to one elsewhere)
// is refused, never emptied or written through.
TEST(WorkFiles, ListsAreCreatedNewNeverOverAnything) {
  TestFolder folder;
  folder.Write("rs", "12\r\n34\r\n");
  folder.Write("elsewhere", "the user's");
  // The error code makes a failed link creation set no_links instead of throwing, so the loop
  // below just skips the "s" case.
  std::error_code no_links;  // Windows may not let us make one
  std::filesystem::create_symlink(folder / "elsewhere", folder / "s", no_links);
  for (const char* name : {"rs", "s"}) {
    if (no_links && std::string(name) == "s") continue;
    const auto fault = testing::CaughtFault([&] { ListWriter::Create(folder / name); });
    ASSERT_TRUE(fault) << name;
    EXPECT_EQ(fault->what(), std::string("Не удалось создать файл «") + name +
                                 "»: под этим именем уже что-то стоит");
  }
  // Both refused creations left everything as it was: the list file, and the file the link points
  // to.
  EXPECT_EQ(folder.Read("rs"), "12\r\n34\r\n");
  EXPECT_EQ(folder.Read("elsewhere"), "the user's");
  auto reader = ListReader::Open(folder / "rs");
  EXPECT_EQ(reader.NextNumber(), 12u);
}

TEST(WorkFiles, ReadsNumbersWhateverTheSpacing) {
  TestFolder folder;
  // A tab and surrounding spaces, a bare LF and a final line with no line ending must all still
  // yield their numbers.
  folder.Write("s", " 17 \r\n\t5\r\n1234\n99");  // a bare LF, and a last line without its end
  auto reader = ListReader::Open(folder / "s");
  EXPECT_EQ(reader.NextNumber(), 17u);
  EXPECT_EQ(reader.NextNumber(), 5u);
  EXPECT_EQ(reader.NextNumber(), 1234u);
  EXPECT_EQ(reader.NextNumber(), 99u);
  EXPECT_THROW(reader.NextNumber(), Fault);
}

TEST(WorkFiles, RefusesWhatIsNoSizeOrOffset) {
  TestFolder folder;
  // Each line is refused: an empty line, a negative number, 2147483648 (one past the 2147483647
  // accepted above), trailing letters, a value too large for 64 bits, and two numbers on one line.
  for (const char* line : {"", "-1", "2147483648", "12a", "99999999999999999999", "1 2"}) {
    folder.Write("off", std::string(line) + "\r\n");
    auto reader = ListReader::Open(folder / "off");
    EXPECT_THROW(reader.NextNumber(), Fault) << line;
  }
}

TEST(WorkFiles, NamesDropLeadingSpaces) {
  TestFolder folder;
  folder.Write("name.$$$", "  a.txt\r\n");
  // Unlike NUL bytes, which names keep, leading spaces are dropped.
  EXPECT_EQ(ListReader::Open(folder / "name.$$$").NextName(), "a.txt");
}

}  // namespace
}  // namespace lodrepack
