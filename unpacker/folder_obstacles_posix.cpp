/*
 * Lists the folder once when constructed and keeps a reason for each entry that is not a plain
 * file, keyed by its lower-case name, so For finds it under any case of the name. A failed listing
 * throws a fault.
 */
#include <system_error>

#include "archive/member_names.h"
#include "base/fault.h"
#include "unpacker/folder_obstacles.h"

namespace lodrepack {
namespace {

// Why what stands under a name is no plain file to replace; nullptr when it is one.
const char* InTheWay(std::filesystem::file_status status) {
  if (std::filesystem::is_symlink(status)) return FolderObstacles::LinkInTheWay;
  if (std::filesystem::is_directory(status)) return FolderObstacles::FolderInTheWay;
  if (!std::filesystem::is_regular_file(status)) return FolderObstacles::OtherInTheWay;
  return nullptr;
}

}  // namespace

FolderObstacles::FolderObstacles(const std::filesystem::path& folder) : folder_(folder) {
  std::error_code error;
  std::filesystem::directory_iterator item(folder_, error);
  for (; !error && item != std::filesystem::directory_iterator(); item.increment(error)) {
    // symlink_status does not follow links, so a link counts as a link; its error also ends the
    // loop and throws.
    const char* reason = InTheWay(item->symlink_status(error));
    // Plain files add nothing, so they never hide another case's reason; emplace keeps the first
    // reason.
    if (reason != nullptr) reasons_.emplace(LowerName(item->path().filename().native()), reason);
  }
  if (error) throw Fault("прочитать папку", DisplayName(folder_), error.message());
}

std::string FolderObstacles::For(std::string_view name) const {
  auto found = reasons_.find(LowerName(name));
  return found == reasons_.end() ? std::string() : found->second;
}

}  // namespace lodrepack
