#include "failing_calls.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <map>

namespace lodrepack::testing {
namespace {

struct Failing {
  bool on = false;
  std::string folder;     // as the test names it
  std::string canonical;  // as the system names a descriptor's file
  int nth = 0;
  int error = 0;
  int counted = 0;
  std::map<std::string, int> by_operation;
  std::string failed;
};

Failing& State() {
  static Failing state;
  return state;
}

bool Within(const std::string& path, const std::string& folder) {
  return !folder.empty() && path.starts_with(folder) &&
         (path.size() == folder.size() || path[folder.size()] == '/');
}

// The path a descriptor is open on, or "" when the system will not say.
std::string DescriptorPath(int descriptor) {
  char target[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
  const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
  return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

// The path a call is about: `path` from the folder open as `directory`, or the descriptor's own
// file for an empty path.
std::string PathOf(int directory, const char* path) {
  if (path == nullptr || *path == '\0') return DescriptorPath(directory);
  if (*path == '/' || directory == AT_FDCWD) return path;
  return DescriptorPath(directory) + "/" + path;
}

// Whether calls are counted: looked at first, so that a call made while they are not costs
// nothing more.
bool Armed() { return State().on; }

bool InFolder(const std::string& path) {
  const Failing& state = State();
  return Within(path, state.folder) || Within(path, state.canonical);
}

// Counts an operation on `path` (and `other`, for a rename): true when it is the one to fail,
// with errno set.
bool Fails(const char* operation, const std::string& path, const std::string& other = {}) {
  Failing& state = State();
  if (!(InFolder(path) || InFolder(other))) return false;
  ++state.by_operation[operation];
  if (++state.counted != state.nth || state.error == 0) return false;
  state.failed = std::string(operation) + " " + path + (other.empty() ? "" : " " + other);
  errno = state.error;
  return true;
}

template <typename Function>
Function* Real(const char* name) {
  return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

}  // namespace

void FailNthCall(const std::filesystem::path& folder, int nth, int error) {
  Failing& state = State();
  state.folder = folder.string();
  state.canonical = std::filesystem::canonical(folder).string();
  state.nth = nth;
  state.error = error;
  state.counted = 0;
  state.by_operation.clear();
  state.failed.clear();
  state.on = true;
}

void StopFailingCalls() { State().on = false; }

int CountedCalls() { return State().counted; }

std::map<std::string, int> CountedByOperation() { return State().by_operation; }

std::string FailedCall() { return State().failed; }

}  // namespace lodrepack::testing

using lodrepack::testing::Armed;
using lodrepack::testing::Fails;
using lodrepack::testing::PathOf;
using lodrepack::testing::Real;

// Each calls the C library's own function unless it is the one to fail.
extern "C" {

int rename(const char* from, const char* to) noexcept {
  if (Armed() && Fails("rename", from, to)) return -1;
  static auto* real = Real<int(const char*, const char*)>("rename");
  return real(from, to);
}

int renameat(int from_folder, const char* from, int to_folder, const char* to) noexcept {
  if (Armed() && Fails("renameat", PathOf(from_folder, from), PathOf(to_folder, to))) return -1;
  static auto* real = Real<int(int, const char*, int, const char*)>("renameat");
  return real(from_folder, from, to_folder, to);
}

int renameat2(int from_folder, const char* from, int to_folder, const char* to,
              unsigned flags) noexcept {
  if (Armed() && Fails("renameat2", PathOf(from_folder, from), PathOf(to_folder, to))) return -1;
  static auto* real = Real<int(int, const char*, int, const char*, unsigned)>("renameat2");
  return real(from_folder, from, to_folder, to, flags);
}

int link(const char* from, const char* to) noexcept {
  if (Armed() && Fails("link", from, to)) return -1;
  static auto* real = Real<int(const char*, const char*)>("link");
  return real(from, to);
}

int linkat(int from_folder, const char* from, int to_folder, const char* to, int flags) noexcept {
  if (Armed() && Fails("linkat", PathOf(from_folder, from), PathOf(to_folder, to))) return -1;
  static auto* real = Real<int(int, const char*, int, const char*, int)>("linkat");
  return real(from_folder, from, to_folder, to, flags);
}

int unlink(const char* path) noexcept {
  if (Armed() && Fails("unlink", path)) return -1;
  static auto* real = Real<int(const char*)>("unlink");
  return real(path);
}

int unlinkat(int folder, const char* path, int flags) noexcept {
  if (Armed() && Fails("unlinkat", PathOf(folder, path))) return -1;
  static auto* real = Real<int(int, const char*, int)>("unlinkat");
  return real(folder, path, flags);
}

int rmdir(const char* path) noexcept {
  if (Armed() && Fails("rmdir", path)) return -1;
  static auto* real = Real<int(const char*)>("rmdir");
  return real(path);
}

int remove(const char* path) noexcept {
  if (Armed() && Fails("remove", path)) return -1;
  static auto* real = Real<int(const char*)>("remove");
  return real(path);
}

int fsync(int descriptor) {
  if (Armed() && Fails("fsync", PathOf(descriptor, nullptr))) return -1;
  static auto* real = Real<int(int)>("fsync");
  return real(descriptor);
}

int fdatasync(int descriptor) {
  if (Armed() && Fails("fdatasync", PathOf(descriptor, nullptr))) return -1;
  static auto* real = Real<int(int)>("fdatasync");
  return real(descriptor);
}

ssize_t write(int descriptor, const void* bytes, size_t size) {
  // The harness's own output (the terminal, gtest's pipes) never lies in the folder; looking
  // up only descriptors past the standard three keeps its writes cheap.
  if (Armed() && descriptor > 2 && Fails("write", PathOf(descriptor, nullptr))) return -1;
  static auto* real = Real<ssize_t(int, const void*, size_t)>("write");
  return real(descriptor, bytes, size);
}

// The C library's streams write through its own inner calls, which nothing outside it can take
// over: a stream's write fails here, before a byte of it is buffered.
size_t fwrite(const void* bytes, size_t size, size_t count, FILE* stream) {
  if (Armed() && stream != stdout && stream != stderr &&
      Fails("fwrite", PathOf(fileno(stream), nullptr)))
    return 0;
  static auto* real = Real<size_t(const void*, size_t, size_t, FILE*)>("fwrite");
  return real(bytes, size, count, stream);
}

int stat(const char* path, struct stat* status) noexcept {
  if (Armed() && Fails("stat", path)) return -1;
  static auto* real = Real<int(const char*, struct stat*)>("stat");
  return real(path, status);
}

int lstat(const char* path, struct stat* status) noexcept {
  if (Armed() && Fails("lstat", path)) return -1;
  static auto* real = Real<int(const char*, struct stat*)>("lstat");
  return real(path, status);
}

int fstatat(int folder, const char* path, struct stat* status, int flags) noexcept {
  if (Armed() && Fails("fstatat", PathOf(folder, path))) return -1;
  static auto* real = Real<int(int, const char*, struct stat*, int)>("fstatat");
  return real(folder, path, status, flags);
}

int statx(int folder, const char* path, int flags, unsigned mask, struct statx* status) noexcept {
  if (Armed() && Fails("statx", PathOf(folder, path))) return -1;
  static auto* real = Real<int(int, const char*, int, unsigned, struct statx*)>("statx");
  return real(folder, path, flags, mask, status);
}

}  // extern "C"
