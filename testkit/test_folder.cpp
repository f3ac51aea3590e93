/*
 * Gives each test a new folder under the system's temporary directory and removes it, with
 * everything in it, on destruction. Reads and writes throw std::runtime_error naming the file when
 * they fail.
 */
#include "testkit/test_folder.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <random>
#include <stdexcept>

namespace lodrepack::testing {

TestFolder::TestFolder() {
  static std::atomic<int> serial{0};
  std::random_device random;
  // create_directory returns false when the name is taken, so the loop tries again. The shared
  // serial keeps two names of one process apart even if the random numbers repeat.
  for (;;) {
    auto candidate =
        std::filesystem::temp_directory_path() /
        ("lodrepack-test-" + std::to_string(random()) + "-" + std::to_string(serial++));
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      break;
    }
  }
}

TestFolder::~TestFolder() {
  std::error_code error;
  // Restore permissions that a test may have taken away, so that the folder can go.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, error);
  // Errors land in `error` rather than throwing, since this runs in a destructor. Only the
  // folder's own permissions were restored above, not those of what it holds.
  std::filesystem::remove_all(path_, error);
}

std::map<std::string, std::string> FolderContents(const TestFolder& folder) {
  std::map<std::string, std::string> contents;
  // Subfolders are marked, not read, so a comparison sees that one exists but not what it holds.
  for (const auto& name : folder.Names())
    contents[name] = std::filesystem::is_directory(folder / name) ? "<folder>" : folder.Read(name);
  return contents;
}

std::filesystem::path TestFolder::operator/(std::string_view name) const {
  return path_ / std::string(name);
}

void TestFolder::Write(std::string_view name, std::string_view bytes) const {
  WriteWholeFile(*this / name, bytes);
}

std::string TestFolder::Read(std::string_view name) const {
  std::ifstream in(*this / name, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read test file " + std::string(name));
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool TestFolder::Has(std::string_view name) const { return std::filesystem::exists(*this / name); }

std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteWholeFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The check comes after the write, so a file that could not be opened fails here too.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::string> TestFolder::Names() const {
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(path_))
    names.push_back(item.path().filename().string());
  // directory_iterator gives no set order; sorting makes the list comparable between runs.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace lodrepack::testing
