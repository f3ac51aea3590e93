/*
 * Wraps a C stdio stream as a File whose reads, writes, seeks and closes turn every failure into a
 * Fault naming the file, and reads whole files through raw descriptors. Creation is layered:
 * CreateExclusive with a callback and CreateNewTelling go through CreateUnclaimed, which first
 * asks the platform for a file not yet under its name and otherwise creates it under its name, and
 * Claim then gives it its name. Drop closes the stream and removes a file made under its name that
 * was never claimed, only while the name still leads to that file. The stream's position is
 * tracked so that Seek can leave out a seek that would discard buffered data.
 */
#include "base/file.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <utility>

#include "base/fault.h"
#include "base/file_platform.h"
#include "base/plural.h"

namespace lodrepack {
namespace {

// 64 KiB, handed to setvbuf for every File's stream.
constexpr std::size_t StreamBuffer = 1 << 16;

}  // namespace

// Opens with an fopen-style mode. A null stream becomes a Fault in the operation's words with the
// system's last reason, so callers never get null.
std::FILE* file_platform::OpenOrFail(const std::filesystem::path& path, const char* mode,
                                     const char* operation) {
  std::FILE* stream = OpenStream(path, mode);
  if (stream == nullptr) throw Fault(operation, DisplayName(path), LastSystemReason());
  return stream;
}

// Takes ownership of an already open stream. The buffer is set before any I/O on it, as setvbuf
// requires.
File::File(std::FILE* stream, std::filesystem::path path)
    : stream_(stream),
      buffer_(std::make_unique_for_overwrite<char[]>(StreamBuffer)),
      path_(std::move(path)) {
  // A buffer of our own: given none, the C library asks the file system for a block size and
  // takes a few KiB.
  std::setvbuf(stream_, buffer_.get(), _IOFBF, StreamBuffer);
}

// The moved-from File keeps no stream, no pending removal and no identity, so its destructor's
// Drop neither closes nor removes anything.
File::File(File&& other) noexcept
    : stream_(std::exchange(other.stream_, nullptr)),
      buffer_(std::move(other.buffer_)),
      path_(std::move(other.path_)),
      name_in_faults_(std::move(other.name_in_faults_)),
      position_(other.position_),
      position_known_(other.position_known_),
      update_(other.update_),
      unclaimed_(std::exchange(other.unclaimed_, false)),
      remove_unclaimed_(std::exchange(other.remove_unclaimed_, false)),
      made_as_(std::exchange(other.made_as_, std::nullopt)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    // Drop comes first: the file this one held is closed, and removed if it is unclaimed, before
    // `other`'s state is taken.
    Drop();
    stream_ = std::exchange(other.stream_, nullptr);
    buffer_ = std::move(other.buffer_);
    path_ = std::move(other.path_);
    name_in_faults_ = std::move(other.name_in_faults_);
    position_ = other.position_;
    position_known_ = other.position_known_;
    update_ = other.update_;
    unclaimed_ = std::exchange(other.unclaimed_, false);
    remove_unclaimed_ = std::exchange(other.remove_unclaimed_, false);
    made_as_ = std::exchange(other.made_as_, std::nullopt);
  }
  return *this;
}

File::~File() { Drop(); }

void File::Drop() {
  // fclose's result is ignored here; a writer that needs to know calls Close, which clears stream_
  // so this does nothing afterwards.
  if (stream_ != nullptr) std::fclose(std::exchange(stream_, nullptr));
  // The identity is cleared on every call, so a second Drop finds nothing to check.
  const std::optional<FileIdentity> made = std::exchange(made_as_, std::nullopt);
  // Only a file made under its name and never claimed is removed; any other file is just closed.
  if (!std::exchange(remove_unclaimed_, false)) return;
  // Created by this run just now; gone only while the name still leads to that very file (one
  // whose identity the system would not tell goes as it was made).
  if (made && EntryIdentity(path_) != made) return;
  // A failed removal is ignored, since Drop runs from the destructor and the noexcept move
  // assignment.
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

File File::OpenRead(const std::filesystem::path& path) {
  return File(file_platform::OpenReadStream(path), path);
}

File File::OpenUpdate(const std::filesystem::path& path) {
  // "r+b" requires the file to exist. update_ makes Seek always seek, because an update stream
  // needs one between a read and a write.
  File file(file_platform::OpenOrFail(path, "r+b", "открыть файл"), path);
  file.update_ = true;
  return file;
}

std::optional<FileIdentity> File::Identity() const {
  FileIdentity identity;
  if (stream_ == nullptr || !file_platform::StreamIdentity(stream_, identity)) return std::nullopt;
  return identity;
}

File File::CreateExclusive(const std::filesystem::path& path, const Creating& how) {
  const bool update = how.read_back;
  // With a callback, creation goes through CreateNewTelling, so the callback hears of the file
  // before it can outlive the process under its name. A false return there means something stands
  // under the name.
  if (const FileMade& made = how.made) {
    File file;
    // Binds the path so the two-argument FileMade fits the identity-only callback.
    const auto tell = [&](const FileIdentity& identity) { made(path, identity); };
    if (!CreateNewTelling(path, file, {}, tell, update))
      throw Fault("создать файл", DisplayName(path), "под этим именем уже что-то стоит");
    return file;
  }
  // Without a callback this is a plain exclusive create. EEXIST gets its own wording; other
  // failures take the system's reason.
  std::FILE* stream = file_platform::CreateNewStream(path, update);
  if (stream == nullptr)
    throw Fault("создать файл", DisplayName(path),
                errno == EEXIST ? "под этим именем уже что-то стоит" : LastSystemReason());
  File file(stream, path);
  file.update_ = update;
  return file;
}

bool File::CreateNewTelling(const std::filesystem::path& path, File& out,
                            std::string_view name_in_faults,
                            const std::function<void(const FileIdentity&)>& made, bool update) {
  File file;
  FileIdentity identity;
  bool named = false;
  // `named` is not needed here, since Claim handles both the nameless case and the case made under
  // the name.
  if (!CreateUnclaimed(path, file, name_in_faults, identity, named, update)) return false;
  // Told before Claim. If `made` throws, `file` is dropped unclaimed, so a file made under its
  // name is removed.
  made(identity);
  // Claim may make the file again and tell `made` the new identity. On false, `out` is left as it
  // was.
  if (!file.Claim(made)) return false;
  out = std::move(file);
  return true;
}

bool File::CreateUnclaimed(const std::filesystem::path& path, File& out,
                           std::string_view name_in_faults, FileIdentity& identity, bool& named,
                           bool update) {
  // Computed once, so both creation paths name the file the same way in faults.
  const std::string fault_name =
      name_in_faults.empty() ? DisplayName(path) : std::string(name_in_faults);
  // A null stream with EEXIST means the name is taken. Any other failure falls back to a plain
  // create under the name.
  std::FILE* stream = file_platform::CreateUnclaimedStream(path, update);
  // True when the file now stands under its name with no system mark, so this File itself must
  // remove it if it is never claimed.
  named = stream == nullptr;
  if (named) {
    if (errno == EEXIST) return false;
    stream = file_platform::CreateNewStream(path, update);
    if (stream == nullptr) {
      if (errno == EEXIST) return false;
      throw Fault("создать файл", fault_name, LastSystemReason());
    }
  }
  File file(stream, path);
  file.name_in_faults_ = name_in_faults;
  file.update_ = update;
  file.unclaimed_ = true;
  file.remove_unclaimed_ = named;
  // Without an identity the file cannot be recorded. The throw drops `file`; made_as_ is not yet
  // set, so a file made under its name is removed without an identity check.
  const auto made = file.Identity();
  if (!made) throw Fault("создать файл", fault_name, "система не говорит, какой файл создан");
  identity = *made;
  // Kept only for a file made under its name, so that Drop removes it only while the name still
  // leads to it.
  if (named) file.made_as_ = made;
  out = std::move(file);
  return true;
}

bool File::Claim(const std::function<void(const FileIdentity&)>& remade) {
  if (!unclaimed_) return true;
  if (remove_unclaimed_) {  // made under its name
    // The file already has its name, so claiming only stops Drop from removing it.
    unclaimed_ = remove_unclaimed_ = false;
    made_as_.reset();
    return true;
  }
  // Gives the waiting file its name; on success it stays for good.
  if (file_platform::ClaimStream(stream_, path_)) {
    unclaimed_ = false;
    return true;
  }
  // Something took the name meanwhile. Assigning an empty File drops this one and closes its
  // stream.
  if (errno == EEXIST) {
    *this = File();
    return false;
  }
  // A system that makes such files but cannot keep them: made as anywhere else, once the one
  // made has gone with its stream.
  const std::filesystem::path path = path_;
  const std::string name_in_faults = name_in_faults_;
  const bool update = update_;
  *this = File();
  std::FILE* stream = file_platform::CreateNewStream(path, update);
  if (stream == nullptr) {
    // Someone took the name between the drop and the new create: false, with nothing left open.
    if (errno == EEXIST) return false;
    throw Fault("создать файл", name_in_faults.empty() ? DisplayName(path) : name_in_faults,
                LastSystemReason());
  }
  File file(stream, path);
  file.name_in_faults_ = name_in_faults;
  file.update_ = update;
  file.remove_unclaimed_ = true;  // until `remade` has returned
  const auto identity = file.Identity();
  if (!identity)
    throw Fault("создать файл", file.FaultName(), "система не говорит, какой файл создан");
  // Set so that a throw from `remade` removes the file only while the name still leads to it.
  file.made_as_ = identity;
  remade(*identity);
  // `remade` has returned, so the file is recorded and stays.
  file.remove_unclaimed_ = false;
  file.made_as_.reset();
  *this = std::move(file);
  return true;
}

bool File::CreateNew(const std::filesystem::path& path, File& out,
                     std::string_view name_in_faults) {
  // A plain exclusive create with no read-back and no telling. Only EEXIST gives false; every
  // other failure is a Fault.
  std::FILE* stream = file_platform::CreateNewStream(path);
  if (stream == nullptr) {
    if (errno == EEXIST) return false;
    throw Fault("создать файл",
                name_in_faults.empty() ? DisplayName(path) : std::string(name_in_faults),
                LastSystemReason());
  }
  // The move assignment drops whatever `out` held before.
  out = File(stream, path);
  out.name_in_faults_ = name_in_faults;
  return true;
}

std::string File::FaultName() const {
  return name_in_faults_.empty() ? DisplayName(path_) : name_in_faults_;
}

void File::Fail(const char* operation) const {
  // errno is saved before FaultName or the stream checks can change it.
  int error = errno;
  // End of file with no stream error means the file ended before the read was filled. That is told
  // as a short file, not as a system error.
  if (stream_ != nullptr && std::feof(stream_) && !std::ferror(stream_))
    throw Fault(operation, FaultName(), "файл короче, чем нужно");
  // An errno of 0, meaning the C library gave no reason, is reported as EIO so that a reason is
  // always shown.
  throw Fault(operation, FaultName(), SystemReason(error != 0 ? error : EIO));
}

std::uint64_t File::Size() {
  errno = 0;
  // Flushed first so that bytes still in the stream's buffer count in the size.
  if (std::fflush(stream_) != 0) Fail("записать файл");
  std::uint64_t size = 0;
  if (!file_platform::StreamSize(stream_, size)) Fail("узнать размер файла");
  return size;
}

void File::Seek(std::uint64_t offset) {
  // Skipped only when the position is known to match and the stream is not for update. For
  // example, Seek(100) right after reading bytes 0 to 99 does nothing and keeps the buffer.
  if (position_known_ && position_ == offset && !update_) return;
  // Unknown until the seek succeeds, so after a failed seek the next Seek seeks for real.
  position_known_ = false;
  errno = 0;
  if (!file_platform::SeekStream(stream_, offset)) Fail("перейти в файле");
  position_ = offset;
  position_known_ = true;
}

void File::Read(std::span<std::uint8_t> bytes) {
  if (bytes.empty()) return;  // as in Write
  errno = 0;
  // Unknown during the read: if fread comes up short, Fail throws and the position stays unknown.
  position_known_ = false;
  if (std::fread(bytes.data(), 1, bytes.size(), stream_) != bytes.size()) Fail("прочитать файл");
  position_ += bytes.size();
  position_known_ = true;
}

std::size_t File::ReadSome(std::span<std::uint8_t> bytes) {
  errno = 0;
  // A short count alone means the end of the file, not a fault; only a stream error throws.
  std::size_t got = std::fread(bytes.data(), 1, bytes.size(), stream_);
  // Advanced by what was actually read, so the position stays known at the end of the file.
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
  // As in Read: unknown until fwrite has written every byte.
  position_known_ = false;
  if (std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size()) Fail("записать файл");
  position_ += bytes.size();
  position_known_ = true;
}

void File::WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  Seek(offset);
  Write(bytes);
}

void File::Flush() {
  errno = 0;
  if (std::fflush(stream_) != 0) Fail("записать файл");
}

void File::Sync() {
  errno = 0;
  if (std::fflush(stream_) != 0) Fail("записать файл");
  // fflush only hands the bytes to the system; SyncStream then asks for them on disk, so the order
  // matters.
  if (!file_platform::SyncStream(stream_)) Fail("записать файл");
}

void File::Close() {
  if (stream_ == nullptr) return;
  // stream_ is cleared before fclose, so even a failing close leaves the File closed and Drop will
  // not close it again.
  std::FILE* stream = std::exchange(stream_, nullptr);
  errno = 0;
  // fclose writes out the buffer, so a write failure can show up only here.
  if (std::fclose(stream) != 0)
    throw Fault("записать файл", FaultName(), SystemReason(errno != 0 ? errno : EIO));
}

namespace {

// Reads exactly into.size() bytes from where the descriptor stands.
void ReadDescriptorExactly(const std::filesystem::path& path, int descriptor,
                           std::span<std::uint8_t> into) {
  auto fail = [&path](const std::string& reason) {
    throw Fault("прочитать файл", DisplayName(path), reason);
  };
  for (std::size_t done = 0; done < into.size();) {
    // At most 2^30 bytes per call. For example, 2.5 GiB goes as reads of 1, 1 and 0.5 GiB, or more
    // if a read returns less.
    const std::size_t want = std::min<std::size_t>(into.size() - done, 1 << 30);
    const long long got = file_platform::ReadDescriptor(descriptor, into.data() + done, want);
    // A negative count is a system failure. Zero before `into` is full means the file shrank after
    // its size was taken.
    if (got < 0) fail(LastSystemReason());
    if (got == 0) fail("файл стал короче, пока его читали");
    done += static_cast<std::size_t>(got);
  }
}

// Reads the whole of what the descriptor holds, `size` bytes by its length when opened.
ByteBlock ReadDescriptorWhole(const std::filesystem::path& path, int descriptor,
                              std::uint64_t size) {
  // Closes the descriptor on every way out, including a throw from Allocate or the reads.
  struct Closer {
    int descriptor;
    ~Closer() { file_platform::CloseDescriptor(descriptor); }
  } closer{descriptor};
  // Allocate gives a one-byte buffer for an empty file, so the pointer is never null. The read
  // loop then does nothing.
  ByteBlock block = ByteBlock::Allocate(static_cast<std::size_t>(size));
  ReadDescriptorExactly(path, descriptor, {block.bytes.get(), block.size});
  return block;
}

// Opens a file that must be a plain file of exactly `size` bytes, no link followed.
int OpenExactFile(const std::filesystem::path& path, std::uint64_t size) {
  std::uint64_t found = 0;
  const int descriptor = file_platform::OpenDescriptor(path, found, false);
  // A size other than the expected one means the file changed since it was unpacked. The
  // descriptor is closed before the throw.
  if (found != size) {
    file_platform::CloseDescriptor(descriptor);
    throw Fault("прочитать файл", DisplayName(path),
                "в файле " + Counted(found, nouns::Bytes) + ", а должно быть " +
                    std::to_string(size) + "; его изменили после распаковки");
  }
  return descriptor;
}

}  // namespace

ByteBlock ReadFileBytes(const std::filesystem::path& path, std::uint64_t limit) {
  std::uint64_t size = 0;
  const int descriptor = file_platform::OpenDescriptor(path, size);
  // Checked against the size seen at open, before any memory is allocated. The descriptor is
  // closed by hand, since ReadDescriptorWhole's closer does not yet own it.
  if (size > limit) {
    file_platform::CloseDescriptor(descriptor);
    throw Fault("прочитать файл", DisplayName(path),
                "файл больше " + Counted(limit, nouns::OfBytes));
  }
  return ReadDescriptorWhole(path, descriptor, size);
}

ByteBlock ReadExactFile(const std::filesystem::path& path, std::uint64_t size) {
  return ReadDescriptorWhole(path, OpenExactFile(path, size), size);
}

ExactFileReader::ExactFileReader(const std::filesystem::path& path, std::uint64_t size)
    : path_(path), descriptor_(OpenExactFile(path, size)) {}

ExactFileReader::~ExactFileReader() { file_platform::CloseDescriptor(descriptor_); }

void ExactFileReader::Read(std::span<std::uint8_t> into) {
  // Each call continues where the last one ended and must be filled completely.
  ReadDescriptorExactly(path_, descriptor_, into);
}

const char* InTheWay(Standing standing, bool links_allowed) {
  switch (standing) {
    case Standing::Nothing:
    case Standing::PlainFile:
      return nullptr;
    case Standing::Link:
      return links_allowed ? nullptr : "в папке под этим именем стоит символическая ссылка";
    case Standing::Folder:
      return "в папке под этим именем стоит папка";
    case Standing::Other:
      return "в папке под этим именем стоит не обычный файл";
    case Standing::Unknown:
      return "система не говорит, что стоит в папке под этим именем";
  }
  // Reached only by a value outside the enumeration.
  return nullptr;
}

void RemoveFile(const std::filesystem::path& path) {
  std::error_code error;
  // std::filesystem::remove reports a missing file without setting an error, so only a real
  // failure throws.
  std::filesystem::remove(path, error);
  if (error) throw Fault("удалить файл", DisplayName(path), ErrorCodeReason(error));
}

}  // namespace lodrepack
