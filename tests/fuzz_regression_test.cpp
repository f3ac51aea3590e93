// Inputs the fuzz targets found, kept as readable cases: each failed once.
#include <gtest/gtest.h>

#include <string>

#include "archive/archive_reader.h"
#include "archive/member_names.h"
#include "base/fault.h"
#include "testkit/archive_builder.h"
#include "testkit/expect_fault.h"
#include "testkit/platform.h"
#include "testkit/test_folder.h"

namespace lodrepack {
namespace {

using testing::BuildArchive;
using testing::TestFolder;

// A member name is shown as UTF-8 only where its bytes are well-formed UTF-8; overlong forms,
// surrogates and code points past U+10FFFF went into messages as they were, and a window or a
// console showed them as garbage or refused the whole text.
TEST(FuzzRegression, NamesThatAreNoWellFormedUtf8AreEscapedByteForByte) {
  if (testing::OnWindows())
    GTEST_SKIP() << "on Windows names are read in the ANSI code page, not as UTF-8";
  struct Case {
    std::string name;
    std::string shown;
  } cases[] = {
      {"\xC0\xB2.txt", "\\xC0\\xB2.txt"},            // overlong two-byte form of '2'
      {"\xC1\xBF", "\\xC1\\xBF"},                    // overlong
      {"\xE0\x80\xAF", "\\xE0\\x80\\xAF"},           // overlong three-byte form
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},           // a surrogate
      {"\xF0\x8F\xBF\xBF", "\\xF0\\x8F\\xBF\\xBF"},  // overlong four-byte form
      {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // past U+10FFFF
      {"\xF5\x80\x80\x80", "\\xF5\\x80\\x80\\x80"},  // no lead byte at all
      {"\xE8"
       "b",
       "\\xE8b"},  // a lead byte cut short
      {"\xD0\xBA\xE2\x82\xAC\xF0\x9F\x98\x80", "\xD0\xBA\xE2\x82\xAC\xF0\x9F\x98\x80"},  // к€😀
      {"\xED\x9F\xBF\xF4\x8F\xBF\xBF", "\xED\x9F\xBF\xF4\x8F\xBF\xBF"},  // the last ones allowed
  };
  for (const auto& c : cases) EXPECT_EQ(DisplayMemberName(c.name), c.shown) << c.shown;
}

// The first input: a name with a control byte and an overlong form, refused by the run's check.
TEST(FuzzRegression, RefusalOfAGarbledNameIsReadableText) {
  if (testing::OnWindows())
    GTEST_SKIP() << "on Windows names are read in the ANSI code page, not as UTF-8";
  TestFolder folder;
  folder.Write("a.lod", BuildArchive({{{"ok.pcx", "x"}, {"\xB8\xB9?\xC0\xB2\x0C.def", "y"}}}));
  EXPECT_EQ(testing::FaultText([&] { ReadArchiveIndex(folder / "a.lod", {.names = true}); }),
            "Не удалось проверить архив «a.lod»: это не LOD-архив или он повреждён: элемент 2 "
            "«\\xB8\\xB9?\\xC0\\xB2\\x0C.def»: в имени есть управляющий символ");
  // A terminal's OSC, refused for the BEL that ends it: the refusal shows neither raw.
  folder.Write("osc.lod", BuildArchive({{{"\xC2\x9D"
                                          "0;x\x07.txt",
                                          "y"}}}));
  EXPECT_EQ(testing::FaultText([&] { ReadArchiveIndex(folder / "osc.lod", {.names = true}); }),
            "Не удалось проверить архив «osc.lod»: это не LOD-архив или он повреждён: элемент 1 "
            "«\\u{9D}0;x\\x07.txt»: в имени есть управляющий символ");
}

}  // namespace
}  // namespace lodrepack
