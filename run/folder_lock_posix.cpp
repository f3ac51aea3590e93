#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/fault.h"
#include "base/text.h"
#include "run/folder_lock.h"
#include "run/folder_lock_platform.h"

namespace lodrepack {

// A folder the user does not own, or a disk mounted read-only.
const char* const NoWriteAccess =
    "нет права писать в эту папку; попросите право записи в неё у её владельца или скопируйте "
    "папку игры туда, где писать можно, например в свою домашнюю папку";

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
      if (error == EACCES || error == EPERM || error == EROFS)  // named whole: where to copy from
        throw folder_lock::Refused(DisplayText(PathToUtf8(folder)), NoWriteAccess);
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
