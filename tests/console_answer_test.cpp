// How the console front end reads answers: every form of yes and no, and what is neither.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/console_answer.h"

namespace lodrepack {
namespace {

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
      {"", std::nullopt},       {"   ", std::nullopt},  {"maybe", std::nullopt},
      {"ёлка", std::nullopt},   {"y es", std::nullopt}, {"yess", std::nullopt},
      {"да!", std::nullopt},    {"\xD0", std::nullopt},  // a Cyrillic letter cut short
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("«") + c.line + "»");
    EXPECT_EQ(ParseAnswer(c.line), c.answer);
  }
}

}  // namespace
}  // namespace lodrepack
