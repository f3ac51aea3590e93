#include <windows.h>

#include "base/fault.h"
#include "base/file_identity.h"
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

constexpr DWORD LockAccess = GENERIC_READ | GENERIC_WRITE | DELETE;

// Opens the lock file, making it when nothing stands under its name; `found_existing` tells which.
// INVALID_HANDLE_VALUE when the file found went before it could be opened (a run that ended
// meanwhile), to be tried again; a Fault when the folder cannot be locked.
HANDLE OpenLockFile(const std::filesystem::path& path, const std::filesystem::path& folder,
                    const std::string& folder_name, bool& found_existing) {
  found_existing = false;
  HANDLE file = CreateFileW(path.c_str(), LockAccess, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file != INVALID_HANDLE_VALUE) return file;
  // A folder that may not be written to refuses the new file, with nothing under its name; a lock
  // file left read-only refuses to be opened for writing. (The lock file of a run that is ending,
  // about to go, refuses access too, but stands there and is not read-only: a run at work.)
  DWORD error = GetLastError();
  if (const char* refusal = WriteRefusal(error))
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
      throw folder_lock::Refused(folder_name, refusal);
  if (error == ERROR_FILE_EXISTS) {
    found_existing = true;
    file = CreateFileW(path.c_str(), LockAccess, FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) return file;
    error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return INVALID_HANDLE_VALUE;
  }
  const DWORD now = GetFileAttributesW(path.c_str());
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

// Whether the name still leads to the file held: a run of the Linux build under wine removes its
// lock file by name while it holds it, whoever opened that file meanwhile. A name that leads to
// something the system cannot tell the identity of counts as the file held.
bool StillNamed(HANDLE file, const std::filesystem::path& path) {
  BY_HANDLE_FILE_INFORMATION held{};
  if (!GetFileInformationByHandle(file, &held)) return true;
  const std::optional<FileIdentity> named = EntryIdentity(path);
  if (!named) return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  return *named == FileIdentity{held.dwVolumeSerialNumber,
                                (std::uint64_t{held.nFileIndexHigh} << 32) | held.nFileIndexLow};
}

}  // namespace

// The file is held open unshared, so that no other run can open it while this one works, and a
// byte of it is locked as well: under wine that lock is a record lock on the file, which the
// Linux build sees. A file that this run made goes when its handle closes, a kill included; an
// empty one found there (a killed run's) goes when the lock is let go, while it is still held, so
// that no other run can have it open then.
FolderLock::FolderLock(const std::filesystem::path& folder) : path_(folder / LockName) {
  const std::string folder_name = DisplayName(folder);
  const DWORD attributes = GetFileAttributesW(path_.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
      throw folder_lock::SomethingInTheWay(folder_name, "символическая ссылка");
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
      throw folder_lock::SomethingInTheWay(folder_name, "папка");
  }
  for (;;) {
    HANDLE file = OpenLockFile(path_, folder, folder_name, found_existing_);
    if (file == INVALID_HANDLE_VALUE) continue;
    OVERLAPPED at{};
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
      CloseHandle(file);
      throw folder_lock::AnotherRunWorks(folder_name);
    }
    if (!StillNamed(file, path_)) {
      CloseHandle(file);
      continue;
    }
    // A lock file found there proves nothing of the folder, which the run writes in next.
    if (const char* refusal = found_existing_ ? FolderWriteRefusal(folder) : nullptr) {
      CloseHandle(file);
      throw folder_lock::Refused(folder_name, refusal);
    }
    LARGE_INTEGER size{};
    remove_file_ = found_existing_ && GetFileSizeEx(file, &size) && size.QuadPart == 0;
    held_ = reinterpret_cast<std::intptr_t>(file);
    return;
  }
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
