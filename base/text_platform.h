// What base/text.cpp asks of the system, defined once per platform in text_posix.cpp and
// text_win32.cpp. Only base/text*.cpp include this.
#pragma once

#include <cstdio>
#include <optional>
#include <string_view>

#include "base/text.h"

namespace lodrepack::text_platform {

// Writes UTF-8 text, and a line end if asked, and flushes; how it failed, if it did.
std::optional<OutputFault> Write(std::FILE* stream, std::string_view utf8, bool line_end);

// The same through the C library alone, for a stream that is a pipe or a file: the one way on
// Linux, and on Windows where no console takes the text. Defined in text.cpp.
std::optional<OutputFault> WriteStream(std::FILE* stream, std::string_view utf8, bool line_end);

// Whether the C library call on a stream that has just failed, with this errno, found a pipe
// whose reader has gone.
bool PipeBroken(int error_number);

}  // namespace lodrepack::text_platform
