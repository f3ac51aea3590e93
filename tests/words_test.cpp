// How the program puts its words: a noun that agrees with its count, and text wrapped to a width.
#include <gtest/gtest.h>

#include <string>

#include "base/plural.h"
#include "base/text.h"

namespace lodrepack {
namespace {

// The three forms go with a last digit of 1, a last digit of 2 to 4, and everything else; 11 to 14
// (as in 11, 111, 112) take the third form whatever their last digit, while 21, 101 and 1001 take
// the first.
TEST(Counted, TakesTheFormThatAgreesWithTheNumber) {
  const Noun members{"элемент", "элемента", "элементов"};
  const struct {
    std::uint64_t count;
    const char* text;
  } cases[] = {
      {0, "0 элементов"},         {1, "1 элемент"},
      {2, "2 элемента"},          {4, "4 элемента"},
      {5, "5 элементов"},         {10, "10 элементов"},
      {11, "11 элементов"},       {12, "12 элементов"},
      {14, "14 элементов"},       {15, "15 элементов"},
      {21, "21 элемент"},         {22, "22 элемента"},
      {25, "25 элементов"},       {101, "101 элемент"},
      {111, "111 элементов"},     {112, "112 элементов"},
      {1001, "1001 элемент"},     {1004, "1004 элемента"},
      {10011, "10011 элементов"}, {4294967291, "4294967291 элемент"},
  };
  for (const auto& c : cases) EXPECT_EQ(Counted(c.count, members), c.text);
  // After "из": the singular form for 1 and 21, the plural for the rest.
  EXPECT_EQ(Counted(1, nouns::OfBytes), "1 байта");
  // With OfBytes, 21 takes the same form as 1, and 3 takes another; Bytes gives 3 a different form
  // again, so the form depends on the noun as well as on the count.
  EXPECT_EQ(Counted(21, nouns::OfBytes), "21 байта");
  EXPECT_EQ(Counted(3, nouns::OfBytes), "3 байтов");
  EXPECT_EQ(Counted(3, nouns::Bytes), "3 байта");
}

// In these cases, "один два" is 8 characters, so a width of 9 breaks before "три". "раз," is 4
// characters, under half of 14, so no break follows it. "ёёёё ёёёё" is 9 characters but 17 UTF-8
// bytes, and it fits 9 columns.
TEST(WrappedText, BreaksAtSpacesWithinTheWidthAndAfterAPartWhereItCan) {
  const struct {
    const char* what;
    std::string text;
    std::size_t columns;
    std::string wrapped;
  } cases[] = {
      {"short enough", "один два", 8, "один два"},
      {"at the last space that fits", "один два три", 9, "один два\nтри"},
      {"not after a comma that fills less than half the line", "раз, два три четыре", 14,
       "раз, два три\nчетыре"},
      {"after a semicolon rather than later", "один два; три четыре", 16, "один два;\nтри четыре"},
      {"a word longer than a line, whole", "а очень-длинное-слово б", 5,
       "а\nочень-длинное-слово\nб"},
      {"characters, not bytes, counted", "ёёёё ёёёё", 9, "ёёёё ёёёё"},
  };
  // The case's description is streamed into the failure message, so a failing case can be told
  // from the others.
  for (const auto& c : cases) EXPECT_EQ(WrappedText(c.text, c.columns), c.wrapped) << c.what;
}

}  // namespace
}  // namespace lodrepack
