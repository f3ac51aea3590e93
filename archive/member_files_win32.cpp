// Finding members' files on Windows, whose file system ignores case itself.
#include <windows.h>

#include "archive/member_files_win32.h"
#include "archive/member_names.h"

namespace lodrepack {

// The file system finds the file whatever the case of the name asked for.
std::optional<std::filesystem::path> MemberFiles::Find(std::string_view name) {
  return FindExact(name);
}

std::vector<std::filesystem::path> MemberFiles::FindAll(std::string_view name) {
  const auto found = Find(name);
  return found ? std::vector{*found} : std::vector<std::filesystem::path>{};
}

std::string FileSystemName(std::string_view name, unsigned code_page) {
  if (name.empty()) return {};
  const int length =
      MultiByteToWideChar(code_page, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(code_page, 0, name.data(), static_cast<int>(name.size()), wide.data(),
                      length);
  // The file system compares names upper-cased character by character, without a language's
  // rules: the invariant locale's upper case, which keeps the length.
  std::wstring upper(wide.size(), L'\0');
  LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(), static_cast<int>(wide.size()),
                upper.data(), static_cast<int>(upper.size()), nullptr, nullptr, 0);
  // As UTF-16 bytes: a key, never shown.
  return std::string(reinterpret_cast<const char*>(upper.data()), upper.size() * sizeof(wchar_t));
}

std::string FileSystemName(std::string_view name) { return FileSystemName(name, CP_ACP); }

}  // namespace lodrepack
