// What Windows' own rules make of a member's name, in a code page given, for the tests.
#pragma once

#include <string>
#include <string_view>

namespace lodrepack {

// FileSystemName in the code page given instead of the ANSI code page.
std::string FileSystemName(std::string_view name, unsigned code_page);

}  // namespace lodrepack
