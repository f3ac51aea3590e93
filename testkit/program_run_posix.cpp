/*
 * Points descriptor 1 at a file with dup2, keeping a duplicate of the old one to restore.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "testkit/program_run_platform.h"

namespace lodrepack::testing {

StandardOutputTo::StandardOutputTo(const std::filesystem::path& file) {
  // Buffered stdio text is flushed first so that it reaches the old output, not the file.
  std::fflush(stdout);
  const int descriptor = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (descriptor < 0) throw std::runtime_error("cannot create " + file.string());
  file_ = descriptor;
  saved_ = dup(STDOUT_FILENO);
  dup2(descriptor, STDOUT_FILENO);
}

StandardOutputTo::~StandardOutputTo() {
  std::fflush(stdout);
  dup2(static_cast<int>(saved_), STDOUT_FILENO);
  close(static_cast<int>(saved_));
  close(static_cast<int>(file_));
}

}  // namespace lodrepack::testing
