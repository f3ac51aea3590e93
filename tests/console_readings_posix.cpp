/*
 * Hands the line to InputReadings without naming any code pages.
 */
#include "base/text.h"
#include "console_readings.h"

namespace lodrepack {

std::vector<std::string> TestedReadings(std::string_view line) { return InputReadings(line); }

}  // namespace lodrepack
