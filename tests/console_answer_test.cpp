// How the console front end reads answers: every form of yes and no, and what is neither.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/console_answer.h"
#include "base/text.h"
#include "console_readings.h"
#include "testkit/platform.h"

namespace lodrepack {
namespace {

// An empty line, or spaces alone (Enter pressed at once), takes the answer that changes nothing.
TEST(ConsoleAnswer, YesAndNoInAnyCaseLatinOrCyrillicWithSpacesAround) {
  const struct {
    const char* line;
    std::optional<Answer> answer;
  } cases[] = {
      {"y", Answer::Yes},       {"Y", Answer::Yes},     {"yes", Answer::Yes},
      {"YES", Answer::Yes},     {"Yes", Answer::Yes},   {"д", Answer::Yes},
      {"Д", Answer::Yes},       {"да", Answer::Yes},    {"ДА", Answer::Yes},
      {"Да", Answer::Yes},      {"  да", Answer::Yes},  {"yes \t", Answer::Yes},
      {"n", Answer::No},        {"N", Answer::No},      {"no", Answer::No},
      {"NO", Answer::No},       {"н", Answer::No},      {"Н", Answer::No},
      {"нет", Answer::No},      {"НЕТ", Answer::No},    {"Нет", Answer::No},
      {"\tnet ", std::nullopt},  // a Latin spelling of the Russian word is not understood
      {"", Answer::No},         {" \t ", Answer::No},   {"maybe", std::nullopt},
      {"ёлка", std::nullopt},   {"y es", std::nullopt}, {"yess", std::nullopt},
      {"да!", std::nullopt},    {"\xD0", std::nullopt},  // a Cyrillic letter cut short
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("«") + c.line + "»");
    EXPECT_EQ(ParseAnswer(c.line), c.answer);
  }
}

// A line from a file or a pipe: a byte-order mark is dropped; on Windows a line that is no UTF-8
// is read in the console's code page (866 here), then in the ANSI one (1251 here), as cmd's
// `echo` and an editor would have written it. What is still not understood is shown byte for
// byte.
TEST(ConsoleAnswer, ALineReadsInTheCodePagesItMayBeIn) {
  const struct {
    const char* what;
    std::string line;
    std::optional<Answer> answer;  // on Windows
  } cases[] = {
      {"y after a byte-order mark", "\xEF\xBB\xBFy", Answer::Yes},
      {"a byte-order mark alone", "\xEF\xBB\xBF", Answer::No},
      {"да in UTF-8", "да", Answer::Yes},
      {"да in 866", "\xA4\xA0", Answer::Yes},
      {"ДА in 1251", "\xC4\xC0", Answer::Yes},
      {"нет in 1251", "\xED\xE5\xF2", Answer::No},
      {"Нет in 866", "\x8D\xA5\xE2", Answer::No},
      {"bytes that are no answer in either", "\xFF\xFE", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Elsewhere only UTF-8 is read: the lines in a code page are not understood there.
    const bool understood = testing::OnWindows() || IsUtf8(WithoutByteOrderMark(c.line));
    EXPECT_EQ(ParseInput(TestedReadings(c.line)), understood ? c.answer : std::nullopt);
  }
  EXPECT_EQ(DisplayText("maybe"), "maybe");
  EXPECT_EQ(DisplayText("ёлка"), "ёлка");
  EXPECT_EQ(DisplayText("a\xFF"), "a\\xFF");
}

}  // namespace
}  // namespace lodrepack
