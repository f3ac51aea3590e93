#include <windows.h>

#include <cstdio>
#include <stdexcept>

#include "testkit/program_run_platform.h"

namespace lodrepack::testing {

// The launcher hands a child our standard output handle, inherited: this one is a file.
StandardOutputTo::StandardOutputTo(const std::filesystem::path& file) {
  std::fflush(stdout);
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  file_ = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file_ == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create " + file.string());
  saved_ = GetStdHandle(STD_OUTPUT_HANDLE);
  SetStdHandle(STD_OUTPUT_HANDLE, file_);
}

StandardOutputTo::~StandardOutputTo() {
  SetStdHandle(STD_OUTPUT_HANDLE, saved_);
  CloseHandle(file_);
}

}  // namespace lodrepack::testing
