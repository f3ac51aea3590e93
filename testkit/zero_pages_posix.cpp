#include <sys/mman.h>

#include "testkit/zero_pages.h"

namespace lodrepack::testing {

ZeroPages::ZeroPages(std::size_t size) {
  void* pages = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (pages == MAP_FAILED) return;
  // Huge pages where the system has them: one zero page for every 2 MiB read, not 512.
  madvise(pages, size, MADV_HUGEPAGE);
  bytes_ = {static_cast<const std::uint8_t*>(pages), size};
}

ZeroPages::~ZeroPages() {
  if (!bytes_.empty()) munmap(const_cast<std::uint8_t*>(bytes_.data()), bytes_.size());
}

}  // namespace lodrepack::testing
