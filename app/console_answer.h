// How the console front end reads an answer to its questions: y, yes, д or да for Yes, n, no, н
// or нет for No, in any case, Latin or Cyrillic, with spaces around them dropped. An empty answer
// (Enter alone) is No, the answer that changes nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/dialogue.h"

namespace lodrepack {

// The answer a line of UTF-8 gives, or nothing when it is neither.
std::optional<Answer> ParseAnswer(std::string_view line);
// The answer the first of a line's readings (InputReadings) that gives one gives.
std::optional<Answer> ParseInput(const std::vector<std::string>& readings);

}  // namespace lodrepack
