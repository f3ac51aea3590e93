// Our standard output sent to a file for as long as the object lives.
#pragma once

#include <filesystem>

namespace lodrepack::testing {

class StandardOutputTo {
 public:
  explicit StandardOutputTo(const std::filesystem::path& file);
  ~StandardOutputTo();
  StandardOutputTo(const StandardOutputTo&) = delete;
  StandardOutputTo& operator=(const StandardOutputTo&) = delete;

 private:
#ifdef _WIN32
  void* saved_ = nullptr;
  void* file_ = nullptr;
#else
  int saved_ = -1;
#endif
};

}  // namespace lodrepack::testing
