/*
 * Mounts a tmpfs of a fixed size in a private mount namespace. At the first step that fails,
 * mounted_ stays false and why_ holds the reason. Fill then takes the disk's space with
 * preallocated files, and the destructor detaches the mount.
 */
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "testkit/small_disk.h"

namespace lodrepack::testing {

SmallDisk::SmallDisk(std::filesystem::path at, std::size_t bytes) : at_(std::move(at)) {
  std::filesystem::create_directory(at_);
  if (geteuid() != 0) {
    why_ = "mounting a tmpfs needs root";
    return;
  }
  // Making every mount private after unshare keeps the tmpfs from propagating back to the host's
  // mounts.
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr)) {
    why_ = std::string("no mount namespace of our own: ") + std::strerror(errno);
    return;
  }
  const std::string options = "size=" + std::to_string(bytes);
  if (mount("tmpfs", at_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    why_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

SmallDisk::~SmallDisk() {
  if (mounted_) umount2(at_.c_str(), MNT_DETACH);
}

bool SmallDisk::MakeReadOnly() {
  if (mount(nullptr, at_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0) return true;
  why_ = std::string("cannot mount read-only: ") + std::strerror(errno);
  return false;
}

void SmallDisk::Fill(std::size_t leave) {
  struct statvfs disk {};
  if (statvfs(at_.c_str(), &disk) != 0)
    throw std::runtime_error("statvfs: " + std::string(std::strerror(errno)));
  // This is the space the caller may use, blocks times fragment size. With 1 MiB free and leave
  // 4096, the filler gets 1044480 bytes.
  const std::uint64_t free = std::uint64_t{disk.f_bavail} * disk.f_frsize;
  if (free <= leave) return;
  // Each call takes a new name (filler0, filler1, ...), since O_EXCL refuses a name that exists.
  const auto filler = at_ / ("filler" + std::to_string(fillers_++));
  const int descriptor = open(filler.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (descriptor < 0) throw std::runtime_error("cannot create " + filler.string());
  const int result = fallocate(descriptor, 0, 0, static_cast<off_t>(free - leave));
  // errno is kept before close, which could change it.
  const int error = errno;
  close(descriptor);
  if (result != 0) throw std::runtime_error("fallocate: " + std::string(std::strerror(error)));
}

}  // namespace lodrepack::testing
