#include <windows.h>

#include "archive/member_names.h"
#include "unpacker/folder_obstacles.h"

namespace lodrepack {

FolderObstacles::FolderObstacles(const std::filesystem::path& folder) : folder_(folder) {}

std::string FolderObstacles::For(std::string_view name) const {
  // The file system ignores case, so a member's own path shows whatever stands under its name.
  const DWORD attributes = GetFileAttributesW(MemberPath(folder_, name).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return {};
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return LinkInTheWay;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FolderInTheWay;
  return {};
}

}  // namespace lodrepack
