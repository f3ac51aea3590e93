// A file read from several threads at once: the calling thread reads batches of members while
// workers read long members a piece at a time. A File keeps one position, so each read (a seek
// and a read) takes the file alone.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>

#include "base/file.h"

namespace lodrepack {

class SharedFile {
 public:
  explicit SharedFile(File& file) : file_(file) {}

  const std::filesystem::path& path() const { return file_.path(); }

  void ReadAt(std::uint64_t offset, std::span<std::uint8_t> bytes) {
    const std::lock_guard lock(mutex_);
    file_.ReadAt(offset, bytes);
  }

 private:
  File& file_;
  std::mutex mutex_;
};

}  // namespace lodrepack
