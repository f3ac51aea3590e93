// Finding members' files where the file system tells case apart: one listing of the folder.
#include <dirent.h>

#include <cerrno>

#include "archive/member_names.h"

namespace lodrepack {

std::string FileSystemName(std::string_view name) { return LowerName(name); }

std::optional<std::filesystem::path> MemberFiles::Find(std::string_view name) {
  // One listing of the folder answers every name, without a look-up per member; a file whose
  // name matches exactly goes before one that matches in another case.
  if (!listing_) {
    listing_.emplace();
    listed_ = ListFolder();
  }
  if (listed_) {
    auto found = listing_->find(LowerName(name));
    if (found == listing_->end()) return std::nullopt;
    for (const auto& file_name : found->second)
      if (file_name == name) return folder_ / file_name;
    return folder_ / found->second.front();
  }
  // A folder that cannot be listed is asked for the name as it is.
  return FindExact(name);
}

std::vector<std::filesystem::path> MemberFiles::FindAll(std::string_view name) {
  if (!listing_) {
    listing_.emplace();
    listed_ = ListFolder();
  }
  if (!listed_) {
    const auto exact = FindExact(name);
    return exact ? std::vector{*exact} : std::vector<std::filesystem::path>{};
  }
  std::vector<std::filesystem::path> found;
  if (auto names = listing_->find(LowerName(name)); names != listing_->end())
    for (const auto& file_name : names->second) found.push_back(folder_ / file_name);
  return found;
}

bool MemberFiles::ListFolder() {
  DIR* folder = opendir(folder_.c_str());
  if (folder == nullptr) return false;
  errno = 0;
  while (const dirent* item = readdir(folder)) {
    const std::string_view file_name = item->d_name;
    if (file_name != "." && file_name != "..")
      (*listing_)[LowerName(file_name)].emplace_back(file_name);
  }
  const bool listed = errno == 0;
  closedir(folder);
  if (!listed) listing_->clear();
  return listed;
}

}  // namespace lodrepack
