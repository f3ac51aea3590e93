/*
 * The Windows entry: wmain hands the UTF-16 words after the program name to ProgramMain.
 */
#include "base/program_entry.h"

namespace lodrepack {

bool IsPlatformHelpWord(const std::filesystem::path& word) { return word == L"/?"; }

}  // namespace lodrepack

int wmain(int argc, wchar_t** argv) {
  return lodrepack::ProgramMain(std::vector<std::filesystem::path>(argv + 1, argv + argc));
}
