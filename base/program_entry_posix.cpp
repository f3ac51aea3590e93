#include "base/program_entry.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace lodrepack {

bool IsPlatformHelpWord(const std::filesystem::path&) { return false; }

namespace {

// The C library's allocator keeps what is freed for the next blocks rather than giving it back to
// the system at each free and taking it again, page by page, at the next: a run allocates and
// frees a block for each member and each batch it reads back, thousands of them, and each page
// taken again costs a fault. Blocks of 4 MiB and more, the rooms whose pages are taken only as
// they are used, are still mapped on their own; what the allocator keeps stays within what the
// run's stages hold at their peak.
void KeepFreedMemory() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

}  // namespace
}  // namespace lodrepack

int main(int argc, char** argv) {
  lodrepack::KeepFreedMemory();
  return lodrepack::ProgramMain(std::vector<std::filesystem::path>(argv + 1, argv + argc));
}
