// What stands in the unpacker's folder under a member's name, in any case, and is no plain file
// to replace: a link, a folder or anything else. Windows' file system ignores case itself, so
// each name is looked at on its own there (folder_obstacles_win32.cpp); elsewhere the folder is
// listed once, and every case of a name is looked at, not only the first found
// (folder_obstacles_posix.cpp).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

namespace lodrepack {

class FolderObstacles {
 public:
  static constexpr const char* LinkInTheWay = "в папке под этим именем стоит символическая ссылка";
  static constexpr const char* FolderInTheWay = "в папке под этим именем стоит папка";
  static constexpr const char* OtherInTheWay = "в папке под этим именем стоит не обычный файл";

  // A fault ("прочитать папку") when the folder must be listed and cannot be.
  explicit FolderObstacles(const std::filesystem::path& folder);

  // Why what stands under the member's name cannot be replaced; an empty text when nothing is
  // in the way.
  std::string For(std::string_view name) const;

 private:
  std::filesystem::path folder_;
  // From the listing, where there is one: the reason by the name's lower-case form.
  std::unordered_map<std::string, std::string> reasons_;
};

}  // namespace lodrepack
