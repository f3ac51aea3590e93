#include "base/text.h"
#include "testkit/platform.h"

namespace lodrepack::testing {

bool OnWindows() { return false; }

std::string ShortFileName(const std::filesystem::path& path) { return PathToUtf8(path.filename()); }

// No program holds a file against others here: an open file may be read, renamed and removed.
HeldFile::HeldFile(const std::filesystem::path&, Sharing) {}

void HeldFile::Release() { handle_ = -1; }

}  // namespace lodrepack::testing
