// How outside text is shown (DisplayText, and the file names of messages built on it), and how a
// line of input is read within its bounds.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/fault.h"
#include "base/text.h"
#include "testkit/platform.h"

namespace lodrepack {
namespace {

using namespace std::string_literals;

// Every kind of text a name or an answer may hold, with how it is shown; the neighbours of each
// range that is escaped are shown as they are.
TEST(DisplayText, ShowsWhatCouldActOnATerminalAsEscapes) {
  const struct {
    const char* what;
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain text", "MAP01.PCX", "MAP01.PCX"},
      {"Cyrillic, a euro sign, an emoji", "ёлка€😀", "ёлка€😀"},
      {"nothing", "", ""},
      {"C0 controls", "MAP\x1B[2J\x1B[H\t\r\n.lod", "MAP\\x1B[2J\\x1B[H\\x09\\x0D\\x0A.lod"},
      {"NUL and the last C0", "a\0b\x1F"s, "a\\x00b\\x1F"},
      {"DEL, and the space and tilde around it", " ~\x7F", " ~\\x7F"},
      {"C1 controls: CSI, OSC and the ends of the range",
       "\xC2\x9B"
       "2J\xC2\x9D\xC2\x80\xC2\x9F",
       "\\u{9B}2J\\u{9D}\\u{80}\\u{9F}"},
      {"the no-break space after C1", "\xC2\xA0", "\xC2\xA0"},
      {"embeddings and overrides U+202A-U+202E",
       "\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD\xE2\x80\xAE",
       "\\u{202A}\\u{202B}\\u{202C}\\u{202D}\\u{202E}"},
      {"isolates U+2066-U+2069", "\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9",
       "\\u{2066}\\u{2067}\\u{2068}\\u{2069}"},
      {"the neighbours U+2029, U+202F, U+2065, U+206A",
       "\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA",
       "\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA"},
      {"a reversed extension", "cod\xE2\x80\xAEtxt.exe", "cod\\u{202E}txt.exe"},
      {"bytes that are no UTF-8", "\xFF\xFE.lod", "\\xFF\\xFE.lod"},
      {"a lead byte cut short", "\xD0", "\\xD0"},
      {"a C1 control cut short", "\xC2", "\\xC2"},
      {"an overlong ESC", "\xC0\x9B", "\\xC0\\x9B"},
      {"a surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
      {"the Windows ANSI reading of CSI stays text", "\xC3\x82\xE2\x80\xBA",
       "\xC3\x82\xE2\x80\xBA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string shown = DisplayText(c.text);
    EXPECT_EQ(shown, c.shown);
    // What is shown is shown the same again, so that text shown once may be shown twice.
    EXPECT_EQ(DisplayText(shown), shown);
  }
}

// Whatever the bytes, what is shown is well-formed UTF-8 with no control of any kind in it.
TEST(DisplayText, AnyBytesComeOutAsPrintableUtf8) {
  auto printable = [](std::string_view shown) {
    for (std::size_t i = 0; i < shown.size(); ++i) {
      const auto c = static_cast<unsigned char>(shown[i]);
      const auto next = i + 1 < shown.size() ? static_cast<unsigned char>(shown[i + 1]) : 0;
      const auto third = i + 2 < shown.size() ? static_cast<unsigned char>(shown[i + 2]) : 0;
      if (c < 0x20 || c == 0x7F || (c == 0xC2 && next < 0xA0) ||
          (c == 0xE2 && next == 0x80 && third >= 0xAA && third <= 0xAE) ||
          (c == 0xE2 && next == 0x81 && third >= 0xA6 && third <= 0xA9))
        return false;
    }
    return IsUtf8(shown);
  };
  // Every pair of bytes, and every three-byte sequence that starts as the bidirectional controls
  // do.
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b) {
      const std::string text = {static_cast<char>(a), static_cast<char>(b)};
      ASSERT_TRUE(printable(DisplayText(text))) << a << " " << b;
      for (const char lead : {'\x80', '\x81'}) {
        const std::string three = {'\xE2', lead, static_cast<char>(b)};
        ASSERT_TRUE(printable(DisplayText(three))) << b;
      }
    }
}

// A text shown within a width: whole characters and escapes only, then "…", the width never
// passed; the width is what Utf8Characters counts.
TEST(DisplayText, IsCutToTheWidthGivenAfterWholeEscapes) {
  const struct {
    std::string text;
    std::size_t most;
    std::string shown;
  } cases[] = {
      {"yes", 3, "yes"},
      {"yess", 3, "ye…"},
      {"\x01\x02\x03", 12, "\\x01\\x02\\x03"},
      {"\x01\x02\x03", 11, "\\x01\\x02…"},
      {"\x01\x02\x03", 8, "\\x01…"},
      {"\x01\x02\x03", 4, "…"},
      {"да\xE2\x80\xAEнет", 7, "да…"},
      {"да\xE2\x80\xAEнет", 11, "да\\u{202E}…"},
      {"да\xE2\x80\xAEнет", 13, "да\\u{202E}нет"},
      {std::string(100000, '\x1B'), 40,
       [] {
         std::string nine;
         for (int i = 0; i < 9; ++i) nine += "\\x1B";
         return nine + "…";
       }()},
  };
  for (const auto& c : cases) {
    const std::string shown = DisplayText(c.text, c.most);
    EXPECT_EQ(shown, c.shown) << c.most;
    EXPECT_LE(Utf8Characters(shown), c.most);
  }
  // With no width given, a long name is shown whole.
  const std::string long_name = std::string(300, 'a') + "\x1B";
  EXPECT_EQ(DisplayText(long_name), std::string(300, 'a') + "\\x1B");
}

// A file is named in messages by its last component, shown as outside text: the path's folders
// are not shown, its name cannot act on the terminal.
TEST(DisplayText, NamesFilesInMessages) {
  // Paths as each platform spells them: with a drive and backslashes on Windows; elsewhere of
  // any bytes, UTF-8 or not.
  if (testing::OnWindows()) {
    EXPECT_EQ(DisplayName(PathFromUtf8("C:\\игры\\a\xE2\x80\xAE\xC2\x9B.lod")),
              "a\\u{202E}\\u{9B}.lod");
  } else {
    EXPECT_EQ(DisplayName("/games/MAP\x1B[2J\x1B[HFAKE.lod"), "MAP\\x1B[2J\\x1B[HFAKE.lod");
    EXPECT_EQ(DisplayName("spoilt\x1B[8m"), "spoilt\\x1B[8m");
    EXPECT_EQ(DisplayPath("\xFF/a\xC2\x9D.lod"), "\\xFF/a\\u{9D}.lod");
  }
  EXPECT_EQ(Fault("открыть файл", DisplayName(PathFromUtf8("a\xE2\x81\xA7.lod")), "нет").what(),
            std::string("Не удалось открыть файл «a\\u{2067}.lod»: нет"));
}

// Lines as the reader takes them from a stream: without their line ends, at most the limit (8
// here), a longer one cut there and told apart, the rest of it left unread.
TEST(ReadLine, ReadsLinesWithinTheLimit) {
  const struct {
    const char* what;
    std::string input;
    std::vector<std::pair<LineRead, std::string>> lines;  // up to the end
  } cases[] = {
      {"lines with either line end, the last without",
       "y\nда\r\nno",
       {{LineRead::Line, "y"}, {LineRead::Line, "да"}, {LineRead::Line, "no"}}},
      {"an empty line", "\n", {{LineRead::Line, ""}}},
      {"nothing", "", {}},
      {"NUL and other bytes are kept as they are",
       "y\0\xFF\x1B\n"s,
       {{LineRead::Line, "y\0\xFF\x1B"s}}},
      {"a line of the limit, with either line end",
       "12345678\r\n12345678\n",
       {{LineRead::Line, "12345678"}, {LineRead::Line, "12345678"}}},
      {"a line of the limit and a carriage return inside",
       "1234567\r8\n",
       {{LineRead::TooLong, "1234567\r"}}},
      {"a line past the limit", "123456789\ny\n", {{LineRead::TooLong, "12345678"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::FILE* in = std::tmpfile();
    ASSERT_NE(in, nullptr);
    std::fwrite(c.input.data(), 1, c.input.size(), in);
    std::rewind(in);
    std::string line;
    for (const auto& [read, text] : c.lines) {
      const LineRead got = ReadLine(in, line, 8);
      EXPECT_EQ(got, read);
      EXPECT_EQ(line, text);
    }
    // After a line too long the input is no longer read; otherwise it has ended.
    if (c.lines.empty() || c.lines.back().first != LineRead::TooLong) {
      EXPECT_EQ(ReadLine(in, line, 8), LineRead::Ended);
    }
    std::fclose(in);
  }
}

// However long a line runs, the reader takes no more of it than the limit and a line end.
TEST(ReadLine, TakesNoMoreThanTheLimitOfAnEndlessLine) {
  std::FILE* in = std::tmpfile();
  ASSERT_NE(in, nullptr);
  const std::string zeros(1 << 20, '\0');
  std::fwrite(zeros.data(), 1, zeros.size(), in);
  std::rewind(in);
  std::string line;
  EXPECT_EQ(ReadLine(in, line, 4096), LineRead::TooLong);
  EXPECT_EQ(line, std::string(4096, '\0'));
  EXPECT_LE(std::ftell(in), 4096 + 2);
  std::fclose(in);
}

}  // namespace
}  // namespace lodrepack
