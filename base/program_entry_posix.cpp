#include "base/program_entry.h"

namespace lodrepack {

bool IsPlatformHelpWord(const std::filesystem::path&) { return false; }

}  // namespace lodrepack

int main(int argc, char** argv) {
  return lodrepack::ProgramMain(std::vector<std::filesystem::path>(argv + 1, argv + argc));
}
