// What only the Windows build has of base/text.h: the system's error texts, and the readings of
// an input line in code pages given.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lodrepack {

// InputReadings in the code pages given.
std::vector<std::string> InputReadings(std::string_view line, unsigned console_code_page,
                                       unsigned ansi_code_page);

// FormatMessageW's text for a Windows error, as UTF-8, without its closing dot.
std::string WindowsReason(unsigned long error_code);
// The same with the file's name (UTF-8) in place of the text's "%1", which some texts hold
// ("%1 is not a valid Win32 application"); the one above leaves "%1" as it is.
std::string WindowsReason(unsigned long error_code, std::string_view file);
// A Windows error in the words the project gives the C library's errors where it has them (a
// missing file, access denied, a file another program holds), else the system's text.
std::string WindowsErrorReason(unsigned long error_code);

}  // namespace lodrepack
