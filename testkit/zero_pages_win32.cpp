#include "testkit/zero_pages.h"

namespace lodrepack::testing {

// Committed pages would each take memory once read; there is no zero page to map them to.
ZeroPages::ZeroPages(std::size_t) {}

ZeroPages::~ZeroPages() = default;

}  // namespace lodrepack::testing
