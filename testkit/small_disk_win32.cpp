#include <stdexcept>

#include "testkit/small_disk.h"

namespace lodrepack::testing {

// A small disk is a tmpfs mounted in a mount namespace of the test's own: there is none to mount
// here. The folder is made all the same, as on Linux without root.
SmallDisk::SmallDisk(std::filesystem::path at, std::size_t) : at_(std::move(at)) {
  std::filesystem::create_directory(at_);
  why_ = "a small disk is mounted on Linux only";
}

SmallDisk::~SmallDisk() = default;

void SmallDisk::Fill(std::size_t) { throw std::runtime_error("no small disk to fill: " + why_); }

bool SmallDisk::MakeReadOnly() { return false; }

}  // namespace lodrepack::testing
