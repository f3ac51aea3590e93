// Finding members' files on Windows, whose file system ignores case itself.
#include "archive/member_names.h"

namespace lodrepack {

std::optional<std::filesystem::path> MemberFiles::Find(std::string_view name) {
  return FindExact(name);
}

}  // namespace lodrepack
