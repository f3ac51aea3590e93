#include <windows.h>

#include <string>
#include <vector>

#include "base/file_identity.h"

namespace lodrepack {

namespace {

std::optional<FileIdentity> IdentityOpened(const std::filesystem::path& path, DWORD flags) {
  // No access asked for: only the file's information is read, whoever holds it open.
  HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, flags, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION information{};
  const bool got = GetFileInformationByHandle(file, &information) != 0;
  CloseHandle(file);
  if (!got) return std::nullopt;
  return FileIdentity{
      information.dwVolumeSerialNumber,
      (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
}

}  // namespace

std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path) {
  return IdentityOpened(path, FILE_FLAG_BACKUP_SEMANTICS);
}

std::optional<FileIdentity> EntryIdentity(const std::filesystem::path& path) {
  return IdentityOpened(path, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
}

}  // namespace lodrepack
