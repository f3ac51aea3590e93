/*
 * Gives the fuzzer process one scratch folder, made on the first call to ScratchFolder and removed
 * when the process exits. WriteInput puts an input's bytes into a named file there, and
 * EmptyScratchFolder clears the folder's contents, which otherwise stay from one input to the
 * next.
 */
#include "fuzz/scratch.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace lodrepack::fuzz {
namespace {

std::filesystem::path MakeFolder() {
  std::error_code error;
  std::filesystem::path base = "/dev/shm";
  if (!std::filesystem::is_directory(base, error)) base = std::filesystem::temp_directory_path();
  // The process id keeps parallel fuzzer processes apart, and a folder left by an earlier process
  // with the same id is removed first.
  auto folder = base / ("lodrepack-fuzz-" + std::to_string(getpid()));
  std::filesystem::remove_all(folder, error);
  std::filesystem::create_directories(folder);
  return folder;
}

void RemoveFolder() {
  std::error_code error;
  std::filesystem::remove_all(ScratchFolder(), error);
}

}  // namespace

const std::filesystem::path& ScratchFolder() {
  static const std::filesystem::path folder = [] {
    auto made = MakeFolder();
    std::atexit(RemoveFolder);
    return made;
  }();
  return folder;
}

std::filesystem::path WriteInput(const char* name, const std::uint8_t* data, std::size_t size) {
  const auto path = ScratchFolder() / name;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0)
    std::abort();  // the scratch folder itself failing is no finding; stop loudly
  return path;
}

void EmptyScratchFolder() {
  std::error_code error;
  // Errors are dropped, so a missing folder or an entry that cannot be removed is passed over.
  for (const auto& item : std::filesystem::directory_iterator(ScratchFolder(), error))
    std::filesystem::remove_all(item.path(), error);
}

}  // namespace lodrepack::fuzz
