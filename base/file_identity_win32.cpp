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

std::filesystem::path RunningProgram() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), length));
    buffer.resize(buffer.size() * 2);
  }
}

std::string PathLengthProblem(const std::filesystem::path& folder, std::size_t longest_name) {
  // A full path, its separator and the name must stay below MAX_PATH characters.
  const std::size_t length = folder.native().size() + 1 + longest_name;
  if (length < MAX_PATH) return {};
  return "путь к папке архива слишком длинный: имена файлов в ней заняли бы до " +
         std::to_string(length) + " знаков, а Windows допускает не больше " +
         std::to_string(MAX_PATH - 1);
}

}  // namespace lodrepack
