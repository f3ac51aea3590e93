/*
 * Asks InputReadings for the line read in code pages 866 and 1251.
 */
#include "base/text_win32.h"
#include "console_readings.h"

namespace lodrepack {

std::vector<std::string> TestedReadings(std::string_view line) {
  return InputReadings(line, 866, 1251);
}

}  // namespace lodrepack
