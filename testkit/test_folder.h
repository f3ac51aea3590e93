// A fresh temporary folder per test, removed afterwards, with helpers to put and take files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace lodrepack::testing {

class TestFolder {
 public:
  TestFolder();
  ~TestFolder();
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const;

  void Write(std::string_view name, std::string_view bytes) const;
  std::string Read(std::string_view name) const;
  bool Has(std::string_view name) const;
  // The names of the files in the folder, sorted.
  std::vector<std::string> Names() const;

 private:
  std::filesystem::path path_;
};

// What a folder holds: each name with its bytes, or "<folder>" for a folder; for comparing a
// folder before and after.
std::map<std::string, std::string> FolderContents(const TestFolder& folder);

// Reads a whole file into memory, wherever it is.
std::string ReadWholeFile(const std::filesystem::path& path);
// Writes a whole file, wherever it is, emptying one that stands under the name.
void WriteWholeFile(const std::filesystem::path& path, std::string_view bytes);

inline std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

}  // namespace lodrepack::testing
