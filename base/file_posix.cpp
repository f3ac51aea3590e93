#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/fault.h"
#include "base/file.h"
#include "base/file_platform.h"

namespace lodrepack {
namespace {

// Opens a plain file for reading and hands back its descriptor. Anything else standing under the
// name is refused at once: a pipe would keep open() waiting for a writer for ever (or give an
// empty member once one came), and a folder would only fail later, on reading. O_NONBLOCK, which
// keeps the open from waiting, means nothing for a plain file and stays. `size` gets its length.
// With `follow_links` false, a link under the name is refused too.
int OpenPlainFile(const std::filesystem::path& path, std::uint64_t& size,
                  bool follow_links = true) {
  const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (follow_links ? 0 : O_NOFOLLOW);
  // Reading leaves the file's access time alone where the file is ours (the unpacker's member
  // files), sparing the file system an inode write per member.
  int descriptor = open(path.c_str(), flags | O_NOATIME);
  if (descriptor < 0 && errno == EPERM) descriptor = open(path.c_str(), flags);
  if (descriptor < 0 && errno == ELOOP && !follow_links)
    throw Fault("открыть файл", DisplayName(path), "это символическая ссылка");
  if (descriptor < 0) throw Fault("открыть файл", DisplayName(path), LastSystemReason());
  struct stat status {};
  std::string refusal;
  if (fstat(descriptor, &status) != 0)
    refusal = LastSystemReason();
  else if (S_ISDIR(status.st_mode))
    refusal = SystemReason(EISDIR);
  else if (!S_ISREG(status.st_mode))
    refusal = "не обычный файл";
  size = static_cast<std::uint64_t>(status.st_size);
  if (!refusal.empty()) {
    close(descriptor);
    throw Fault("открыть файл", DisplayName(path), refusal);
  }
  return descriptor;
}

}  // namespace

const bool WritesMayBeCutUnreported = false;

namespace file_platform {

std::FILE* OpenStream(const std::filesystem::path& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

std::FILE* OpenReadStream(const std::filesystem::path& path) {
  std::uint64_t size = 0;
  const int descriptor = OpenPlainFile(path, size);
  std::FILE* stream = fdopen(descriptor, "rb");
  if (stream == nullptr) {
    const int error = errno;
    close(descriptor);
    throw Fault("открыть файл", DisplayName(path), SystemReason(error));
  }
  return stream;
}

std::FILE* CreateNewStream(const std::filesystem::path& path, bool update) {
  // O_EXCL fails on a link too, whether it leads anywhere or not.
  return OpenStream(path, update ? "w+bx" : "wbx");
}

std::FILE* CreateUnclaimedStream(const std::filesystem::path& path, bool update) {
  const std::filesystem::path folder = path.parent_path();
#ifdef O_TMPFILE
  const int descriptor =
      open(folder.c_str(), O_TMPFILE | (update ? O_RDWR : O_WRONLY) | O_CLOEXEC, 0666);
  if (descriptor < 0) return nullptr;
  std::FILE* stream = fdopen(descriptor, update ? "w+b" : "wb");
  if (stream == nullptr) {
    const int error = errno;
    close(descriptor);
    errno = error;
  }
  return stream;
#else
  static_cast<void>(folder);
  static_cast<void>(update);
  errno = EOPNOTSUPP;
  return nullptr;
#endif
}

bool ClaimStream(std::FILE* stream, const std::filesystem::path& path) {
  // The descriptor itself, which Linux 6.10 and later take from the process that opened it
  // without privilege: it spares a walk through /proc for each file.
  if (linkat(fileno(stream), "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return true;
  if (errno != ENOENT && errno != EPERM && errno != EINVAL) return false;
  // The way open(2) gives for a file made with O_TMPFILE, which needs no privilege.
  const std::string self = "/proc/self/fd/" + std::to_string(fileno(stream));
  return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

bool StreamSize(std::FILE* stream, std::uint64_t& size) {
  const off_t position = ftello(stream);
  if (position < 0 || fseeko(stream, 0, SEEK_END) != 0) return false;
  const off_t end = ftello(stream);
  if (end < 0 || fseeko(stream, position, SEEK_SET) != 0) return false;
  size = static_cast<std::uint64_t>(end);
  return true;
}

bool SeekStream(std::FILE* stream, std::uint64_t offset) {
  return fseeko(stream, static_cast<off_t>(offset), SEEK_SET) == 0;
}

bool SyncStream(std::FILE* stream) {
  // A descriptor that cannot be synced (a pipe, a terminal) has nothing to force to the disk.
  return fsync(fileno(stream)) == 0 || errno == EINVAL;
}

int OpenDescriptor(const std::filesystem::path& path, std::uint64_t& size, bool follow_links) {
  return OpenPlainFile(path, size, follow_links);
}

long long ReadDescriptor(int descriptor, std::uint8_t* bytes, std::size_t size) {
  ssize_t got = 0;
  do {
    got = read(descriptor, bytes, size);
  } while (got < 0 && errno == EINTR);
  return got;
}

void CloseDescriptor(int descriptor) { close(descriptor); }

}  // namespace file_platform

void RenameOver(const std::filesystem::path& from, const std::filesystem::path& to,
                std::string_view name_in_faults) {
  if (std::rename(from.c_str(), to.c_str()) != 0)
    throw Fault("заменить файл",
                name_in_faults.empty() ? DisplayName(to) : std::string(name_in_faults),
                LastSystemReason());
}

bool RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  if (errno != EINVAL && errno != ENOSYS)
    throw Fault("переименовать файл", DisplayName(from), LastSystemReason());
  // A file system that cannot rename without replacing: a second name, then the first goes.
  if (link(from.c_str(), to.c_str()) != 0) {
    if (errno == EEXIST) return false;
    throw Fault("переименовать файл", DisplayName(from), LastSystemReason());
  }
  if (unlink(from.c_str()) != 0) {
    const int error = errno;
    unlink(to.c_str());
    throw Fault("переименовать файл", DisplayName(from), SystemReason(error));
  }
  return true;
}

void SyncFolder(const std::filesystem::path& folder) {
  const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return;  // nothing to force where the folder cannot be opened
  const bool synced = fsync(descriptor) == 0 || errno == EINVAL;
  const int error = errno;
  close(descriptor);
  if (!synced) throw Fault("записать папку", DisplayName(folder), SystemReason(error));
}

std::string RenameProblem(const std::filesystem::path& path) {
  const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
  if (access(folder.c_str(), W_OK | X_OK) != 0 && errno != ENOENT)
    return "нет права менять папку «" + DisplayName(folder) + "»";
  struct stat folder_status {};
  struct stat file_status {};
  if (stat(folder.c_str(), &folder_status) != 0 || lstat(path.c_str(), &file_status) != 0)
    return {};
  const uid_t self = geteuid();
  if ((folder_status.st_mode & S_ISVTX) != 0 && self != 0 && file_status.st_uid != self &&
      folder_status.st_uid != self)
    return "файл принадлежит другому пользователю, а папка не даёт трогать чужие файлы (бит "
           "sticky)";
  return {};
}

std::string MoveProblem(const std::filesystem::path& path) { return RenameProblem(path); }

std::uint64_t AllocationUnit(const std::filesystem::path& folder) {
  struct statvfs status {};
  if (statvfs(folder.c_str(), &status) != 0 || status.f_frsize == 0) return 1;
  return status.f_frsize;
}

std::filesystem::path OrdinaryPath(const std::filesystem::path& path) { return path; }

std::string PathLengthProblem(const std::filesystem::path&, std::size_t) { return {}; }

Standing WhatStands(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(path, error);
  if (status.type() == std::filesystem::file_type::not_found) return Standing::Nothing;
  if (error || status.type() == std::filesystem::file_type::none) return Standing::Unknown;
  if (std::filesystem::is_symlink(status)) return Standing::Link;
  if (std::filesystem::is_directory(status)) return Standing::Folder;
  if (!std::filesystem::is_regular_file(status)) return Standing::Other;
  return Standing::PlainFile;
}

std::filesystem::path AsItStands(const std::filesystem::path& path) { return path; }

}  // namespace lodrepack
