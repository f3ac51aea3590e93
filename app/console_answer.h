// How the console front end reads an answer to its questions: y, yes, д or да for Yes, n, no, н
// or нет for No, in any case, Latin or Cyrillic, with spaces around them dropped.
#pragma once

#include <optional>
#include <string_view>

#include "run/dialogue.h"

namespace lodrepack {

// The answer a line of UTF-8 gives, or nothing when it is neither.
std::optional<Answer> ParseAnswer(std::string_view line);

}  // namespace lodrepack
