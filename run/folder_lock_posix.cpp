#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/fault.h"
#include "base/text.h"
#include "run/folder_lock.h"
#include "run/folder_lock_platform.h"

namespace lodrepack {

// A folder the user does not own.
const char* const NoWriteAccess =
    "нет права писать в эту папку; попросите право записи в неё у её владельца или скопируйте "
    "папку игры туда, где писать можно, например в свою домашнюю папку";
// A disk mounted read-only.
const char* const ReadOnlyDisk =
    "диск, на котором лежит эта папка, подключён только для чтения; скопируйте папку игры туда, "
    "где писать можно, например в свою домашнюю папку";

namespace {

// The lock belongs to the open file, not to the process (an open file description lock), so
// that runs in one process exclude each other too; it conflicts with the record locks that wine
// takes for the Windows build's LockFileEx.
bool TryLock(int descriptor) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  return fcntl(descriptor, F_OFD_SETLK, &lock) == 0;
}

// Why the folder takes no new file, for a system error that says so: its advice, or nullptr.
const char* WriteRefusal(int error) {
  if (error == EROFS) return ReadOnlyDisk;
  if (error == EACCES || error == EPERM) return NoWriteAccess;
  return nullptr;
}

// Why no file can be made in the folder, or nullptr when one can. Tried with a file that has no
// name and goes when it is closed, so that nothing is left in the folder, whatever ends the run;
// where the file system makes no such file, the system is asked whether this process may write
// there.
const char* FolderWriteRefusal(const std::filesystem::path& folder) {
#ifdef O_TMPFILE
  const int probe = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (probe >= 0) {
    close(probe);
    return nullptr;
  }
  if (const char* refusal = WriteRefusal(errno)) return refusal;
#endif
  if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return nullptr;
  return WriteRefusal(errno);
}

// A refusal to start in the folder for `refusal`, the folder named whole: it is where to copy from.
Fault CannotWrite(const std::filesystem::path& folder, const char* refusal) {
  return folder_lock::Refused(DisplayText(PathToUtf8(folder)), refusal);
}

}  // namespace

FolderLock::FolderLock(const std::filesystem::path& folder) : path_(folder / LockName) {
  const std::string folder_name = DisplayName(folder);
  // A run that ends removes the file while it still holds the lock: one that opened the old file
  // meanwhile finds, once it holds the lock, that the name leads elsewhere, and tries again.
  for (;;) {
    found_existing_ = false;
    int descriptor =
        open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (descriptor < 0 && errno == EEXIST) {
      found_existing_ = true;
      descriptor = open(path_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
      if (descriptor < 0 && errno == ENOENT) continue;
    }
    if (descriptor < 0) {
      const int error = errno;
      // No lock file made: the folder takes none. A lock file there that may not be written to
      // may be another user's, in a folder that takes files: the folder is asked.
      const char* refusal = WriteRefusal(error);
      if (refusal == NoWriteAccess && found_existing_) refusal = FolderWriteRefusal(folder);
      if (refusal != nullptr) throw CannotWrite(folder, refusal);
      if (error == ELOOP) throw folder_lock::SomethingInTheWay(folder_name, "символическая ссылка");
      if (error == EISDIR) throw folder_lock::SomethingInTheWay(folder_name, "папка");
      throw folder_lock::Refused(folder_name,
                                 "файл " + std::string(LockName) + ": " + SystemReason(error));
    }
    struct stat held {};
    if (fstat(descriptor, &held) != 0 || !S_ISREG(held.st_mode)) {
      close(descriptor);
      throw folder_lock::SomethingInTheWay(folder_name, "не обычный файл");
    }
    if (!TryLock(descriptor)) {
      const int error = errno;
      close(descriptor);
      if (error == EAGAIN || error == EACCES) throw folder_lock::AnotherRunWorks(folder_name);
      throw folder_lock::Refused(folder_name,
                                 "файл " + std::string(LockName) + ": " + SystemReason(error));
    }
    struct stat named {};
    if (lstat(path_.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino) {
      // A lock file found there proves nothing of the folder, which the run writes in next.
      if (const char* refusal = found_existing_ ? FolderWriteRefusal(folder) : nullptr) {
        close(descriptor);
        throw CannotWrite(folder, refusal);
      }
      held_ = descriptor;
      remove_file_ = !found_existing_ || held.st_size == 0;
      return;
    }
    close(descriptor);
  }
}

FolderLock::~FolderLock() {
  if (remove_file_) unlink(path_.c_str());
  close(static_cast<int>(held_));
}

}  // namespace lodrepack
