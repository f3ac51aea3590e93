#include <sys/stat.h>

#include "base/file_identity.h"

namespace lodrepack {

std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                      static_cast<std::uint64_t>(status.st_ino)};
}

std::filesystem::path RunningProgram() {
  std::error_code error;
  auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : self;
}

std::string PathLengthProblem(const std::filesystem::path&, std::size_t) { return {}; }

}  // namespace lodrepack
