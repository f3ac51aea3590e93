#include <windows.h>

#include "base/fault.h"
#include "base/text.h"
#include "base/text_win32.h"
#include "run/folder_lock.h"
#include "run/folder_lock_platform.h"

namespace lodrepack {

// A folder under Program Files, say, to a program started without elevation.
const char* const NoWriteAccess =
    "нет права писать в эту папку; запустите программу с правом записи в неё (например, от имени "
    "администратора) или скопируйте папку игры туда, где писать можно";

namespace {}  // namespace

// The file is held open unshared, so that no other run can open it while this one works, and a
// byte of it is locked as well: under wine that lock is a record lock on the file, which the
// Linux build sees. A file that this run made goes when its handle closes, a kill included; an
// empty one found there (a killed run's) goes when the lock is let go.
FolderLock::FolderLock(const std::filesystem::path& folder) : path_(folder / LockName) {
  const std::string folder_name = DisplayName(folder);
  const DWORD attributes = GetFileAttributesW(path_.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
      throw folder_lock::SomethingInTheWay(folder_name, "символическая ссылка");
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
      throw folder_lock::SomethingInTheWay(folder_name, "папка");
  }
  const DWORD access = GENERIC_READ | GENERIC_WRITE | DELETE;
  HANDLE file = CreateFileW(path_.c_str(), access, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  // A folder that may not be written to refuses the new file, with nothing under its name; a lock
  // file left read-only refuses to be opened for writing. (The lock file of a run that is ending,
  // about to go, refuses access too, but stands there and is not read-only: a run at work.)
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if ((error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT) &&
        GetFileAttributesW(path_.c_str()) == INVALID_FILE_ATTRIBUTES)
      throw folder_lock::Refused(folder_name, NoWriteAccess);
    SetLastError(error);
  }
  if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) {
    found_existing_ = true;
    file = CreateFileW(path_.c_str(), access, FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    const DWORD now = GetFileAttributesW(path_.c_str());
    if (error == ERROR_ACCESS_DENIED && now != INVALID_FILE_ATTRIBUTES &&
        (now & FILE_ATTRIBUTE_READONLY))
      throw folder_lock::Refused(folder_name, NoWriteAccess);
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
        error == ERROR_ACCESS_DENIED)
      throw folder_lock::AnotherRunWorks(folder_name);
    throw folder_lock::Refused(folder_name,
                               "файл " + std::string(LockName) + ": " + WindowsReason(error));
  }
  OVERLAPPED at{};
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    CloseHandle(file);
    throw folder_lock::AnotherRunWorks(folder_name);
  }
  LARGE_INTEGER size{};
  remove_file_ = found_existing_ && GetFileSizeEx(file, &size) && size.QuadPart == 0;
  held_ = reinterpret_cast<std::intptr_t>(file);
}

FolderLock::~FolderLock() {
  if (remove_file_) {
    FILE_DISPOSITION_INFO remove{};
    remove.DeleteFile = TRUE;
    SetFileInformationByHandle(reinterpret_cast<HANDLE>(held_), FileDispositionInfo, &remove,
                               sizeof remove);
  }
  CloseHandle(reinterpret_cast<HANDLE>(held_));
}

}  // namespace lodrepack
