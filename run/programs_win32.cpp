#include <windows.h>

#include <cwchar>
#include <optional>
#include <string_view>
#include <vector>

#include "base/fault.h"
#include "base/file_identity.h"
#include "base/text.h"
#include "run/programs.h"

namespace lodrepack {

std::filesystem::path OwnFolder() {
  const std::filesystem::path self = RunningProgram();
  return self.empty() ? std::filesystem::current_path() : self.parent_path();
}

std::filesystem::path FindProgram(const std::string& program) {
  const std::filesystem::path name = PathFromUtf8(program);
  std::vector<std::filesystem::path> candidates{OwnFolder() / name};
  const wchar_t* path = _wgetenv(L"PATH");
  std::wstring_view folders = path != nullptr ? path : L"";
  while (!folders.empty()) {
    auto end = folders.find(L';');
    // Only absolute folders: the program is never taken from the current folder.
    if (const std::filesystem::path folder(std::wstring(folders.substr(0, end)));
        folder.is_absolute())
      candidates.push_back(folder / name);
    folders = end == std::wstring_view::npos ? std::wstring_view{} : folders.substr(end + 1);
  }
  // A folder of that name is no program; whether a file can run is found out by starting it.
  std::optional<std::string> refusal;
  for (const auto& candidate : candidates) {
    const DWORD attributes = GetFileAttributesW(candidate.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) continue;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return candidate;
    if (!refusal) refusal = PathToUtf8(candidate) + ": это не файл программы";
  }
  throw Fault("запустить программу", program,
              refusal ? *refusal : "её нет ни рядом с lodrepack, ни в папках поиска программ");
}

}  // namespace lodrepack
