// A small disk to fill, for tests of what a full disk does (Linux, as root).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace lodrepack::testing {

// A tmpfs of `bytes` mounted on `at`, in a mount namespace of the test's own so that it goes
// with the process whatever happens; unmounted when it goes out of scope. Needs root: without,
// mounted() is false and why() says so.
class SmallDisk {
 public:
  SmallDisk(std::filesystem::path at, std::size_t bytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }

  // Takes the free space but `leave` bytes, as another program writing there would.
  void Fill(std::size_t leave);
  // Mounts the disk again read-only, as a folder the user may not write to; false, with why()
  // saying so, when it cannot.
  bool MakeReadOnly();

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
  std::string why_;
  int fillers_ = 0;
};

}  // namespace lodrepack::testing
