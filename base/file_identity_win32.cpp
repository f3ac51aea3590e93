#include <windows.h>

#include <string>
#include <vector>

#include "base/file_identity.h"

namespace lodrepack {

std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path) {
  // No access asked for: only the file's information is read, whoever holds it open.
  HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION information{};
  const bool got = GetFileInformationByHandle(file, &information) != 0;
  CloseHandle(file);
  if (!got) return std::nullopt;
  return FileIdentity{
      information.dwVolumeSerialNumber,
      (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
}

}  // namespace lodrepack
