// Member names: which of them may become file names, how they are lower-cased, and how they
// appear in messages. The same cases run on Linux and, under wine, on Windows: the answers must
// not depend on the build. What only Windows has is in member_names_win32_test.cpp.
#include "archive/member_names.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/fault.h"
#include "base/text.h"
#include "member_names_rows.h"
#include "testkit/bad_names.h"

namespace lodrepack {
namespace {

TEST(MemberNames, NamesWindowsCannotCreateAreRefusedWithTheirReason) {
  for (const auto& bad : testing::BadNames())
    EXPECT_EQ(NameProblem(bad.name), bad.problem) << bad.name;
}

TEST(MemberNames, NamesWindowsCanCreateAreAccepted) {
  const std::string good[] = {
      "MAP01.PCX", "abcdefgh.def", "a b.txt",   "a.txt",        ".hidden",     "console.txt",
      "com10.txt", "lpt.pcx",      "COM",       "lpt10",        "comA.txt",    "nul1.txt",
      "conin.txt", "clock.def",    "CON$",      "com\xB4.txt",  "COM\xC2.txt", "com\xC2\xB4",
      "com1x.pcx", "lpt\xB9\xB9",  "x.con",     "\xC0\xE1.txt", "a+b=c.txt",   "a;b,c[1].txt",
      "a%1b.txt",  "a\x7F.txt",    "MAP01 .PCX"};
  for (const auto& name : good) EXPECT_EQ(NameProblem(name), "") << name;
}

// The bytes that change, each with its lower-case form; every other byte stays as it is.
TEST(MemberNames, LowerCaseIsAsciiAndTheRussianCodePageOnEveryBuild) {
  std::map<unsigned char, unsigned char> changed = {
      {0x80, 0x90}, {0x81, 0x83}, {0x8A, 0x9A}, {0x8C, 0x9C}, {0x8D, 0x9D},
      {0x8E, 0x9E}, {0x8F, 0x9F}, {0xA1, 0xA2}, {0xA3, 0xBC}, {0xA5, 0xB4},
      {0xA8, 0xB8}, {0xAA, 0xBA}, {0xAF, 0xBF}, {0xB2, 0xB3}, {0xBD, 0xBE}};
  for (int c = 'A'; c <= 'Z'; ++c)
    changed[static_cast<unsigned char>(c)] = static_cast<unsigned char>(c - 'A' + 'a');
  for (int c = 0xC0; c <= 0xDF; ++c)
    changed[static_cast<unsigned char>(c)] = static_cast<unsigned char>(c + 0x20);
  for (int c = 0; c < 256; ++c) {
    const auto byte = static_cast<unsigned char>(c);
    const auto found = changed.find(byte);
    const char lower = static_cast<char>(found == changed.end() ? byte : found->second);
    EXPECT_EQ(LowerName(std::string(1, static_cast<char>(byte))), std::string(1, lower))
        << "byte " << c;
  }
  // A whole name, NUL bytes included, byte by byte.
  EXPECT_EQ(LowerName(std::string("MAP01.PCX\0\xC0\xDF\xA8\x9F\xFF", 15)),
            std::string("map01.pcx\0\xE0\xFF\xB8\x9F\xFF", 15));
  EXPECT_EQ(LowerName(""), "");
}

// Control bytes are escaped on both builds; the text between them is shown as it would be
// alone, through the ANSI code page on Windows and as UTF-8 on Linux.
TEST(MemberNames, ControlBytesInNamesAreShownEscaped) {
  struct Case {
    std::string name;
    std::string shown;
  } cases[] = {
      {"MAP01.PCX", "MAP01.PCX"},
      {"", ""},
      {std::string("a\x01.txt"), "a\\x01.txt"},
      {std::string("\x1F\x0A.def"), "\\x1F\\x0A.def"},
      {std::string("a\x7F"), "a\\x7F"},
      {std::string("\x00x", 2), "\\x00x"},
      {std::string("\r\n"), "\\x0D\\x0A"},
  };
  for (const auto& c : cases) EXPECT_EQ(DisplayMemberName(c.name), c.shown) << c.shown;

  const std::string pieces[] = {"", "MAP01", "\xC0\xE1", "\xD0\xBA", "\xE9", "a\xFF"};
  for (const auto& left : pieces)
    for (const auto& right : pieces)
      EXPECT_EQ(DisplayMemberName(left + '\x01' + right),
                DisplayMemberName(left) + "\\x01" + DisplayMemberName(right))
          << DisplayMemberName(left) << " | " << DisplayMemberName(right);
}

// A name's text may hold controls that are no control byte: a C1 or a bidirectional control in
// its UTF-8 on Linux, a byte the ANSI code page reads as a C1 control on Windows (the bytes a
// code page leaves undefined). They are escaped as well, so that no name can drive a terminal or
// reorder a message. The names differ by platform: member_names_rows.h.
TEST(MemberNames, ControlCharactersInNamesAreShownEscaped) {
  for (const auto& c : ControlCharacterNames())
    EXPECT_EQ(DisplayMemberName(c.name), c.shown) << c.shown;
}

}  // namespace
}  // namespace lodrepack
