/*
 * Swaps the process's standard output handle for an inheritable file handle, which programs
 * started while it is in place receive as their output.
 */
#include <windows.h>

#include <cstdio>
#include <stdexcept>

#include "testkit/program_run_platform.h"

namespace lodrepack::testing {

// The launcher hands a child our standard output handle, inherited: this one is a file.
StandardOutputTo::StandardOutputTo(const std::filesystem::path& file) {
  std::fflush(stdout);
  // bInheritHandle TRUE is what lets a child process receive this handle.
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  // CREATE_ALWAYS truncates any earlier file of that name.
  const HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create " + file.string());
  file_ = reinterpret_cast<std::intptr_t>(handle);
  saved_ = reinterpret_cast<std::intptr_t>(GetStdHandle(STD_OUTPUT_HANDLE));
  SetStdHandle(STD_OUTPUT_HANDLE, handle);
}

StandardOutputTo::~StandardOutputTo() {
  // The saved handle is restored before the file is closed, so the standard handle never names a
  // closed handle.
  SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(saved_));
  CloseHandle(reinterpret_cast<HANDLE>(file_));
}

}  // namespace lodrepack::testing
