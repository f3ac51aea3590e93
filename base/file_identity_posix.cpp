/*
 * Finds a file's identity through statx: the device from its major and minor numbers, the inode,
 * and the birth time in nanoseconds where the system gives one. It looks the file up by a path
 * followed through links, by the entry itself with no link followed, or by an open stream's
 * descriptor.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>

#include "base/file_identity.h"
#include "base/file_platform.h"

namespace lodrepack {
namespace {

std::optional<FileIdentity> Looked(int directory, const char* path, int flags) {
  struct statx status {};
  if (statx(directory, path, flags, STATX_INO | STATX_BTIME, &status) != 0) return std::nullopt;
  FileIdentity identity{makedev(status.stx_dev_major, status.stx_dev_minor), status.stx_ino, 0};
  // Birth stays 0 when the file system reports no birth time, or one before 1970; otherwise, for
  // example, 2 s and 5 ns become 2000000005.
  if ((status.stx_mask & STATX_BTIME) != 0 && status.stx_btime.tv_sec >= 0)
    identity.birth = static_cast<std::uint64_t>(status.stx_btime.tv_sec) * 1000000000u +
                     status.stx_btime.tv_nsec;
  return identity;
}

}  // namespace

std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path) {
  return Looked(AT_FDCWD, path.c_str(), 0);
}

std::optional<FileIdentity> EntryIdentity(const std::filesystem::path& path) {
  return Looked(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW);
}

namespace file_platform {

bool StreamIdentity(std::FILE* stream, FileIdentity& identity) {
  const auto looked = Looked(fileno(stream), "", AT_EMPTY_PATH);
  if (!looked) return false;
  identity = *looked;
  return true;
}

}  // namespace file_platform
}  // namespace lodrepack
