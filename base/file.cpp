#include "base/file.h"

#include <cerrno>
#include <utility>

#include "base/fault.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#include <algorithm>
#include <limits>

namespace lodrepack {
namespace {

constexpr std::size_t StreamBuffer = 1 << 16;

std::FILE* OpenStream(const std::filesystem::path& path, const char* mode) {
#ifdef _WIN32
  std::wstring wide_mode(mode, mode + std::char_traits<char>::length(mode));
  return _wfopen(path.c_str(), wide_mode.c_str());
#else
  return std::fopen(path.c_str(), mode);
#endif
}

std::FILE* OpenOrFail(const std::filesystem::path& path, const char* mode, const char* operation) {
  std::FILE* stream = OpenStream(path, mode);
  if (stream == nullptr) throw Fault(operation, DisplayName(path), LastSystemReason());
  return stream;
}

#ifndef _WIN32
// Opens a plain file for reading and hands back its descriptor. Anything else standing under the
// name is refused at once: a pipe would keep open() waiting for a writer for ever (or give an
// empty member once one came), and a folder would only fail later, on reading. O_NONBLOCK, which
// keeps the open from waiting, means nothing for a plain file and stays. `size` gets its length.
int OpenPlainFile(const std::filesystem::path& path, std::uint64_t& size) {
  // Reading leaves the file's access time alone where the file is ours (the unpacker's member
  // files), sparing the file system an inode write per member.
  int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOATIME);
  if (descriptor < 0 && errno == EPERM)
    descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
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
#endif

}  // namespace

File::File(std::FILE* stream, std::filesystem::path path)
    : stream_(stream),
      buffer_(std::make_unique_for_overwrite<char[]>(StreamBuffer)),
      path_(std::move(path)) {
  // A buffer of our own: given none, the C library asks the file system for a block size and
  // takes a few KiB.
  std::setvbuf(stream_, buffer_.get(), _IOFBF, StreamBuffer);
}

File::File(File&& other) noexcept
    : stream_(std::exchange(other.stream_, nullptr)),
      buffer_(std::move(other.buffer_)),
      path_(std::move(other.path_)),
      position_(other.position_),
      position_known_(other.position_known_),
      update_(other.update_) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (stream_ != nullptr) std::fclose(stream_);
    stream_ = std::exchange(other.stream_, nullptr);
    buffer_ = std::move(other.buffer_);
    path_ = std::move(other.path_);
    position_ = other.position_;
    position_known_ = other.position_known_;
    update_ = other.update_;
  }
  return *this;
}

File::~File() {
  if (stream_ != nullptr) std::fclose(stream_);
}

File File::OpenRead(const std::filesystem::path& path) {
#ifdef _WIN32
  return File(OpenOrFail(path, "rb", "открыть файл"), path);
#else
  std::uint64_t size = 0;
  const int descriptor = OpenPlainFile(path, size);
  std::FILE* stream = fdopen(descriptor, "rb");
  if (stream == nullptr) {
    const int error = errno;
    close(descriptor);
    throw Fault("открыть файл", DisplayName(path), SystemReason(error));
  }
  return File(stream, path);
#endif
}

File File::Create(const std::filesystem::path& path) {
  return File(OpenOrFail(path, "wb", "создать файл"), path);
}

File File::OpenUpdate(const std::filesystem::path& path) {
  File file(OpenOrFail(path, "r+b", "открыть файл"), path);
  file.update_ = true;
  return file;
}

bool File::CreateNew(const std::filesystem::path& path, File& out) {
#ifdef _WIN32
  // msvcrt's fopen ignores the "x" flag and would empty a file that is there; _O_EXCL is kept.
  const int descriptor =
      _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  std::FILE* stream = descriptor < 0 ? nullptr : _wfdopen(descriptor, L"wb");
  if (descriptor >= 0 && stream == nullptr) {
    const int error = errno;
    _close(descriptor);
    _wremove(path.c_str());  // created just now, so it goes again
    errno = error;
  }
#else
  std::FILE* stream = OpenStream(path, "wbx");
#endif
  if (stream == nullptr) {
    if (errno == EEXIST) return false;
    throw Fault("создать файл", DisplayName(path), LastSystemReason());
  }
  out = File(stream, path);
  return true;
}

void File::Fail(const char* operation) const {
  int error = errno;
  if (stream_ != nullptr && std::feof(stream_) && !std::ferror(stream_))
    throw Fault(operation, DisplayName(path_), "файл короче, чем нужно");
  throw Fault(operation, DisplayName(path_), SystemReason(error != 0 ? error : EIO));
}

std::uint64_t File::Size() {
  errno = 0;
  if (std::fflush(stream_) != 0) Fail("записать файл");
#ifdef _WIN32
  long long size = _filelengthi64(_fileno(stream_));
  if (size < 0) Fail("узнать размер файла");
  return static_cast<std::uint64_t>(size);
#else
  off_t position = ftello(stream_);
  if (position < 0 || fseeko(stream_, 0, SEEK_END) != 0) Fail("узнать размер файла");
  off_t size = ftello(stream_);
  if (size < 0 || fseeko(stream_, position, SEEK_SET) != 0) Fail("узнать размер файла");
  return static_cast<std::uint64_t>(size);
#endif
}

void File::Seek(std::uint64_t offset) {
  if (position_known_ && position_ == offset && !update_) return;
  position_known_ = false;
  errno = 0;
#ifdef _WIN32
  if (_fseeki64(stream_, static_cast<long long>(offset), SEEK_SET) != 0) Fail("перейти в файле");
#else
  if (fseeko(stream_, static_cast<off_t>(offset), SEEK_SET) != 0) Fail("перейти в файле");
#endif
  position_ = offset;
  position_known_ = true;
}

void File::Read(std::span<std::uint8_t> bytes) {
  if (bytes.empty()) return;  // as in Write
  errno = 0;
  position_known_ = false;
  if (std::fread(bytes.data(), 1, bytes.size(), stream_) != bytes.size()) Fail("прочитать файл");
  position_ += bytes.size();
  position_known_ = true;
}

std::size_t File::ReadSome(std::span<std::uint8_t> bytes) {
  errno = 0;
  std::size_t got = std::fread(bytes.data(), 1, bytes.size(), stream_);
  position_ += got;
  if (got < bytes.size() && std::ferror(stream_)) {
    position_known_ = false;
    Fail("прочитать файл");
  }
  return got;
}

void File::ReadAt(std::uint64_t offset, std::span<std::uint8_t> bytes) {
  Seek(offset);
  Read(bytes);
}

void File::Write(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;  // an empty span's data() may be null, which fwrite must not get
  errno = 0;
  position_known_ = false;
  if (std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size()) Fail("записать файл");
  position_ += bytes.size();
  position_known_ = true;
}

void File::WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  Seek(offset);
  Write(bytes);
}

void File::Sync() {
  errno = 0;
  if (std::fflush(stream_) != 0) Fail("записать файл");
#ifdef _WIN32
  if (_commit(_fileno(stream_)) != 0) Fail("записать файл");
#else
  if (fsync(fileno(stream_)) != 0 && errno != EINVAL) Fail("записать файл");
#endif
}

void File::Close() {
  if (stream_ == nullptr) return;
  std::FILE* stream = std::exchange(stream_, nullptr);
  errno = 0;
  if (std::fclose(stream) != 0)
    throw Fault("записать файл", DisplayName(path_), SystemReason(errno != 0 ? errno : EIO));
}

std::string ReadWholeFile(const std::filesystem::path& path) {
  const ByteBlock block = ReadFileBytes(path, std::numeric_limits<std::uint64_t>::max());
  return std::string(reinterpret_cast<const char*>(block.bytes.get()), block.size);
}

ByteBlock ReadFileBytes(const std::filesystem::path& path, std::uint64_t limit) {
#ifdef _WIN32
  const int descriptor = _wopen(path.c_str(), _O_RDONLY | _O_BINARY);
  if (descriptor < 0) throw Fault("открыть файл", DisplayName(path), LastSystemReason());
#else
  std::uint64_t size = 0;
  const int descriptor = OpenPlainFile(path, size);
#endif
  struct Closer {
    int descriptor;
#ifdef _WIN32
    ~Closer() { _close(descriptor); }
#else
    ~Closer() { close(descriptor); }
#endif
  } closer{descriptor};
  auto fail = [&path](const std::string& reason) {
    throw Fault("прочитать файл", DisplayName(path), reason);
  };
#ifdef _WIN32
  struct _stati64 status;
  if (_fstati64(descriptor, &status) != 0) fail(LastSystemReason());
  const auto size = static_cast<std::uint64_t>(status.st_size);
#endif
  if (size > limit) fail("файл больше " + std::to_string(limit) + " байт");
  ByteBlock block = ByteBlock::Allocate(static_cast<std::size_t>(size));
  for (std::size_t done = 0; done < block.size;) {
    const std::size_t want = std::min<std::size_t>(block.size - done, 1 << 30);
#ifdef _WIN32
    const int got = _read(descriptor, block.bytes.get() + done, static_cast<unsigned>(want));
#else
    const ssize_t got = read(descriptor, block.bytes.get() + done, want);
    if (got < 0 && errno == EINTR) continue;
#endif
    if (got < 0) fail(LastSystemReason());
    if (got == 0) fail("файл стал короче, пока его читали");
    done += static_cast<std::size_t>(got);
  }
  return block;
}

void RemoveFile(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::remove(path, error);
  if (error) throw Fault("удалить файл", DisplayName(path), error.message());
}

void RenameOver(const std::filesystem::path& from, const std::filesystem::path& to) {
#ifdef _WIN32
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    throw Fault("заменить файл", DisplayName(to), WindowsReason(GetLastError(), DisplayName(to)));
#else
  if (std::rename(from.c_str(), to.c_str()) != 0)
    throw Fault("заменить файл", DisplayName(to), LastSystemReason());
#endif
}

}  // namespace lodrepack
