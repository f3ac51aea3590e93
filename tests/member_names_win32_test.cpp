// What only the Windows build has of member names and messages: which names the file system
// takes for one file in a code page given, and how Windows' error texts take a file's name.
#include <gtest/gtest.h>

#include <string>

#include "archive/member_files_win32.h"
#include "base/text_win32.h"

namespace lodrepack {
namespace {

// Which names the file system takes for one file depends on the code page in force: in the
// Western one 0xFF and 0x9F are a small and a capital letter, in the Russian one two letters of
// different pairs. Every other pair the work lists' lower case knows is one file in either.
TEST(MemberNames, TheFileSystemDecidesWhichNamesAreOneFile) {
  const struct {
    const char* a;
    const char* b;
    unsigned code_page;
    bool one_file;
  } cases[] = {
      {"\xFF.txt", "\x9F.txt", 1252, true},   {"\xFF.txt", "\x9F.txt", 1251, false},
      {"\xE0.txt", "\xC0.txt", 1252, true},   {"\xE0.txt", "\xC0.txt", 1251, true},
      {"map01.pcx", "MAP01.PCX", 1252, true}, {"map01.pcx", "map02.pcx", 1252, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FileSystemName(c.a, c.code_page) == FileSystemName(c.b, c.code_page), c.one_file)
        << c.a << " " << c.b << " in " << c.code_page;
}

// ERROR_BAD_EXE_FORMAT's text names the program by an insert, "%1".
TEST(WindowsErrorText, TheFileTakesThePlaceOfTheInsert) {
  constexpr unsigned long bad_exe_format = 193;
  ASSERT_NE(WindowsReason(bad_exe_format).find("%1"), std::string::npos)
      << WindowsReason(bad_exe_format);
  const std::string files[] = {"extract.dll", "распаковщик.dll", "a%1b.dll", "a%%1.dll"};
  for (const auto& file : files) {
    const std::string reason = WindowsReason(bad_exe_format, file);
    const std::size_t at = reason.find(file);
    ASSERT_NE(at, std::string::npos) << reason;
    EXPECT_EQ(reason.find(file, at + 1), std::string::npos) << reason;
    std::string rest = reason;
    rest.erase(at, file.size());
    EXPECT_EQ(rest.find("%1"), std::string::npos) << reason;
  }
  // A text without an insert is the same either way.
  constexpr unsigned long file_not_found = 2;
  EXPECT_EQ(WindowsReason(file_not_found, "extract.dll"), WindowsReason(file_not_found));
  EXPECT_EQ(WindowsReason(0xE0001234, "x.dll"), "ошибка Windows 3758101044");
}

}  // namespace
}  // namespace lodrepack
