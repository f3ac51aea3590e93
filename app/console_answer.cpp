#include "app/console_answer.h"

#include <string>

#include "base/text.h"

namespace lodrepack {
namespace {

// An answer with the spaces around it dropped and its Latin and Cyrillic capitals (UTF-8) made
// small, so that "Да", "ДА" and " yes " read as they are meant.
std::string LowerAnswer(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
  std::string lower;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (c < 0x80) {
      lower += AsciiLower(static_cast<char>(c));
    } else if (c == 0xD0 && next >= 0x90 && next <= 0x9F) {  // А..П
      lower += {'\xD0', static_cast<char>(next + 0x20)};
      ++i;
    } else if (c == 0xD0 && next >= 0xA0 && next <= 0xAF) {  // Р..Я
      lower += {'\xD1', static_cast<char>(next - 0x20)};
      ++i;
    } else if (c == 0xD0 && next == 0x81) {  // Ё
      lower += "\xD1\x91";
      ++i;
    } else {
      lower += static_cast<char>(c);
    }
  }
  return lower;
}

}  // namespace

std::optional<Answer> ParseAnswer(std::string_view line) {
  const std::string answer = LowerAnswer(line);
  if (answer == "y" || answer == "yes" || answer == "д" || answer == "да") return Answer::Yes;
  if (answer.empty() || answer == "n" || answer == "no" || answer == "н" || answer == "нет")
    return Answer::No;
  return std::nullopt;
}

std::optional<Answer> ParseInput(const std::vector<std::string>& readings) {
  for (const std::string& reading : readings)
    if (const std::optional<Answer> answer = ParseAnswer(reading)) return answer;
  return std::nullopt;
}

}  // namespace lodrepack
