// Our standard output sent to a file for as long as the object lives.
#pragma once

#include <cstdint>
#include <filesystem>

namespace lodrepack::testing {

class StandardOutputTo {
 public:
  explicit StandardOutputTo(const std::filesystem::path& file);
  ~StandardOutputTo();
  StandardOutputTo(const StandardOutputTo&) = delete;
  StandardOutputTo& operator=(const StandardOutputTo&) = delete;

 private:
  // The standard output saved, and the file put in its place: descriptors, or handles on
  // Windows.
  std::intptr_t saved_ = -1;
  std::intptr_t file_ = -1;
};

}  // namespace lodrepack::testing
