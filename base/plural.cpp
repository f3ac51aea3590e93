/*
 * Picks a noun's agreeing Russian form from a count's last two digits, and joins the count and
 * that form into one phrase.
 */
#include "base/plural.h"

namespace lodrepack {

const char* Agreeing(std::uint64_t count, const Noun& noun) {
  const std::uint64_t last = count % 10;
  const std::uint64_t tens = count % 100;
  // Checked before the last digit: 112 ends in 2, but 12 makes it many.
  if (tens >= 11 && tens <= 14) return noun.many;
  if (last == 1) return noun.one;
  if (last >= 2 && last <= 4) return noun.few;
  return noun.many;
}

std::string Counted(std::uint64_t count, const Noun& noun) {
  return std::to_string(count) + " " + Agreeing(count, noun);
}

}  // namespace lodrepack
