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
// A write-protected disk or medium.
const char* const ReadOnlyDisk =
    "диск, на котором лежит эта папка, защищён от записи; скопируйте папку игры туда, где писать "
    "можно";

namespace {

// Why the folder takes no new file, for a system error that says so: its advice, or nullptr.
const char* WriteRefusal(DWORD error) {
  if (error == ERROR_WRITE_PROTECT) return ReadOnlyDisk;
  if (error == ERROR_ACCESS_DENIED) return NoWriteAccess;
  return nullptr;
}

// Why no file can be made in the folder, or nullptr when one can: the system checks the right to
// add a file as it opens the folder for it, and nothing is made.
const char* FolderWriteRefusal(const std::filesystem::path& folder) {
  HANDLE opened = CreateFileW(folder.c_str(), FILE_ADD_FILE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return WriteRefusal(GetLastError());
  CloseHandle(opened);
  return nullptr;
}

}  // namespace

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
    const char* refusal = WriteRefusal(error);
    if (refusal != nullptr && GetFileAttributesW(path_.c_str()) == INVALID_FILE_ATTRIBUTES)
      throw folder_lock::Refused(folder_name, refusal);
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
    if (error == ERROR_WRITE_PROTECT) throw folder_lock::Refused(folder_name, ReadOnlyDisk);
    if (error == ERROR_ACCESS_DENIED && now != INVALID_FILE_ATTRIBUTES &&
        (now & FILE_ATTRIBUTE_READONLY))
      throw folder_lock::Refused(folder_name, NoWriteAccess);
    // A lock file left in a folder that takes no files (under Program Files, say) refuses access
    // as the file of a run at work does: the folder tells them apart.
    if (error == ERROR_ACCESS_DENIED)
      if (const char* refusal = FolderWriteRefusal(folder))
        throw folder_lock::Refused(folder_name, refusal);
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
  // A lock file found there proves nothing of the folder, which the run writes in next.
  if (const char* refusal = found_existing_ ? FolderWriteRefusal(folder) : nullptr) {
    CloseHandle(file);
    throw folder_lock::Refused(folder_name, refusal);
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
