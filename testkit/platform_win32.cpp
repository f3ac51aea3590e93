/*
 * Gives tests Windows 8.3 short names and lets them hold a file open with narrow sharing, the way
 * another program would.
 */
#include <windows.h>

#include "base/text.h"
#include "testkit/platform.h"

namespace lodrepack::testing {

bool OnWindows() { return true; }

std::string ShortFileName(const std::filesystem::path& path) {
  std::wstring short_path(MAX_PATH, L'\0');
  // On success GetShortPathNameW returns the length without the terminating NUL, so the resize
  // keeps exactly the short path.
  short_path.resize(
      GetShortPathNameW(path.c_str(), short_path.data(), static_cast<DWORD>(short_path.size())));
  return PathToUtf8(std::filesystem::path(short_path).filename());
}

HeldFile::HeldFile(const std::filesystem::path& path, Sharing sharing) {
  // Neither mode grants FILE_SHARE_WRITE or FILE_SHARE_DELETE, so writing, renaming or deleting
  // the file fails while it is held.
  const DWORD share = sharing == Sharing::Read ? FILE_SHARE_READ : 0;
  const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  // When the open fails, handle_ stays -1 and held() reports false.
  if (handle != INVALID_HANDLE_VALUE) handle_ = reinterpret_cast<std::intptr_t>(handle);
}

void HeldFile::Release() {
  // Release can be called more than once; the destructor calls it again harmlessly.
  if (held()) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
}

}  // namespace lodrepack::testing
