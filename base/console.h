// Printing UTF-8 text on a console. On Windows a console takes UTF-16, so that Cyrillic shows
// whatever the console's code page; a pipe or a file gets the UTF-8 bytes as they are.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace lodrepack {

void PrintLine(std::FILE* stream, std::string_view utf8);

}  // namespace lodrepack
