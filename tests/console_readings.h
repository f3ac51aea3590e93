// The readings of an input line that the console's tests take: on Windows in the console code
// page 866 and the ANSI one 1251, whatever the machine's are; elsewhere as the console reads it
// there, UTF-8 alone.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lodrepack {

std::vector<std::string> TestedReadings(std::string_view line);

}  // namespace lodrepack
