// A plain file with byte access. Every failure is a Fault naming the file and the system's
// reason; a short read is a fault too. The file is closed on every way out; Close() is there
// for writers, whose last buffered bytes can still fail to reach the disk.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/byte_access.h"
#include "base/file_identity.h"

namespace lodrepack {

// A text's bytes, for writing.
inline std::span<const std::uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Told of a file just made, by its path and identity, before the file can outlive this process
// under its name (see File::CreateNewTelling): a journal records it there.
using FileMade = std::function<void(const std::filesystem::path& path, const FileIdentity&)>;

// A File is a ByteSource and a ByteSink: the archive's reader and writer take it as they take
// bytes in memory (MemoryFile).
class File final : public ByteSource, public ByteSink {
 public:
  static File OpenRead(const std::filesystem::path& path);
  // Creates the file only if no file of that name exists; false when one does.
  // `name_in_faults`, when given, is how faults on the file name it (see FaultName).
  static bool CreateNew(const std::filesystem::path& path, File& out,
                        std::string_view name_in_faults = {});
  // CreateNew, telling `made` the new file's identity before the file can outlive this process
  // under its name: on Linux the file is made without a name in the path's folder and takes the
  // name once `made` has returned; on Windows it is made under its name marked to go when its
  // handle closes (a kill included), and the mark is cleared once `made` has returned. Where
  // neither can be done, `made` is called right after the file is created, and a file it cannot
  // tell the identity of is removed again (a fault). What `made` throws goes through, and the
  // file goes. False when something stands under the name, which `made` may have been told of by
  // then (on Linux).
  static bool CreateNewTelling(const std::filesystem::path& path, File& out,
                               std::string_view name_in_faults,
                               const std::function<void(const FileIdentity&)>& made,
                               bool update = false);
  // CreateNewTelling in two steps, for a caller that records several files at once: creates the
  // file as CreateNewTelling does, with `identity` set to its identity, and leaves it waiting for
  // its name; false when something stands under the name (known at once where the file is made
  // under it). Where the system cannot make it without its name or marked to go, it is made
  // under its name, and `named` says so: the caller records it at once. A file that waits for
  // its name goes when it is closed or dropped, a kill included (one made under its name without
  // a mark goes too, though not with a kill).
  static bool CreateUnclaimed(const std::filesystem::path& path, File& out,
                              std::string_view name_in_faults, FileIdentity& identity, bool& named,
                              bool update = false);
  // Gives a file from CreateUnclaimed its name, once its identity is recorded; false when
  // something stands under the name by now (the file goes then). Where the system made the file
  // but cannot name it (Linux without /proc, before 6.10), it goes and is made again under its
  // name, and `remade` is told its identity at once (a fault from `remade` takes it away again).
  // Nothing to do for a file that has its name.
  bool Claim(const std::function<void(const FileIdentity&)>& remade);
  // How CreateExclusive makes a file.
  struct Creating {
    bool read_back = false;  // open for reading it back too
    FileMade made;           // told of it, when given, as CreateNewTelling tells
  };
  // Creates the file new, for writing: whatever stands under the name (a file, a link) is a
  // fault, so that nothing is written through a link or over a file that appeared there.
  static File CreateExclusive(const std::filesystem::path& path, const Creating& how);
  static File CreateExclusive(const std::filesystem::path& path) {
    return CreateExclusive(path, {});
  }
  // Opens an existing file for reading and writing in place.
  static File OpenUpdate(const std::filesystem::path& path);

  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  const std::filesystem::path& path() const { return path_; }
  // The name faults on this file give: the one it was created with, where the user knows it by
  // another name than its own (a temporary file that becomes a member's), else its file name.
  std::string FaultName() const override;

  std::uint64_t Size() override;
  void Seek(std::uint64_t offset);
  // Reads exactly bytes.size() bytes at the current position.
  void Read(std::span<std::uint8_t> bytes);
  // Reads up to bytes.size() bytes; returns how many (0 at the end).
  std::size_t ReadSome(std::span<std::uint8_t> bytes);
  void ReadAt(std::uint64_t offset, std::span<std::uint8_t> bytes) override;
  void Write(std::span<const std::uint8_t> bytes);
  void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override;
  // Hands what was written to the system, so that it outlives this process (a kill), though
  // not yet a power cut.
  void Flush();
  // Makes sure what was written is on the disk, not only in buffers.
  void Sync();
  // Flushes and closes; a write that fails only now is a fault here.
  void Close();
  // The file system's identity of the file this one is open on; nothing when it is closed or
  // the system cannot tell.
  std::optional<FileIdentity> Identity() const;

 private:
  File(std::FILE* stream, std::filesystem::path path);
  // Closes the stream, and removes the file if it was made under its name and never claimed.
  void Drop();
  [[noreturn]] void Fail(const char* operation) const;

  std::FILE* stream_ = nullptr;
  std::unique_ptr<char[]> buffer_;  // the stream's buffer; outlives the stream
  std::filesystem::path path_;
  std::string name_in_faults_;
  // Where the stream stands, while known, so that a seek to where it already is can be left
  // out: a seek throws away what the C library has buffered. Not for update streams, which
  // need a seek between a read and a write.
  std::uint64_t position_ = 0;
  bool position_known_ = true;
  bool update_ = false;
  // Made by CreateUnclaimed and not yet claimed: without its name, or (made under it) to be
  // removed again when dropped.
  bool unclaimed_ = false;
  bool remove_unclaimed_ = false;
  // The identity of a file made under its name, so that what goes when it is dropped unclaimed is
  // that very file and never one put under the name since.
  std::optional<FileIdentity> made_as_;
};

// Whether the C library may report as done a write that a full disk cut short, so that a file's
// size is worth checking once it is closed: msvcrt does (under wine, at least); the POSIX C
// libraries report such a write as a failure of the write or of the close.
extern const bool WritesMayBeCutUnreported;

// A block of bytes that is not zeroed first, for data about to be overwritten.
struct ByteBlock {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t size = 0;

  static ByteBlock Allocate(std::size_t size) {
    return {std::make_unique_for_overwrite<std::uint8_t[]>(size == 0 ? 1 : size), size};
  }
  std::span<const std::uint8_t> view() const { return {bytes.get(), size}; }
};

// Reads a whole file with one open, one size look-up and as few reads as it takes. A file
// longer than `limit` bytes is a fault ("файл больше …").
ByteBlock ReadFileBytes(const std::filesystem::path& path, std::uint64_t limit);

// Reads a file that must be a plain file standing under its own name, no link followed, and of
// exactly `size` bytes: anything else is a fault naming the file ("прочитать файл").
ByteBlock ReadExactFile(const std::filesystem::path& path, std::uint64_t size);

// The same file read a piece at a time, for one too large to be held whole: opened, and its
// size checked, as ReadExactFile does.
class ExactFileReader {
 public:
  ExactFileReader(const std::filesystem::path& path, std::uint64_t size);
  ~ExactFileReader();
  ExactFileReader(const ExactFileReader&) = delete;
  ExactFileReader& operator=(const ExactFileReader&) = delete;

  // Reads the file's next into.size() bytes; a file that ends first is a fault.
  void Read(std::span<std::uint8_t> into);

 private:
  std::filesystem::path path_;
  int descriptor_;
};

// The path with its last part as the file system holds it: on Windows, which finds a file
// whatever the case of the name asked for, the file's own case; elsewhere, and when nothing
// stands there, as given. For messages that name a file as the user sees it.
std::filesystem::path AsItStands(const std::filesystem::path& path);

// What stands under a name, the name itself looked at: a link is not followed. On Windows a
// reparse point (a link or a junction) is a link. Unknown when the system cannot say (a folder
// that may not be read, a failing disk): never taken for nothing there.
enum class Standing { Nothing, PlainFile, Link, Folder, Other, Unknown };
Standing WhatStands(const std::filesystem::path& path);
// Why what stands under a name is in the way of a plain file written or replaced there:
// "в папке под этим именем стоит …"; nullptr for nothing or a plain file, and for a link where
// `links_allowed`.
const char* InTheWay(Standing standing, bool links_allowed = false);

// Removes what stands under the name, a file or a link (or an empty folder, as the standard
// library's remove does); nothing there is no fault.
void RemoveFile(const std::filesystem::path& path);

// The path in its ordinary form: on Windows one given as "\\?\C:\..." or
// "\\?\UNC\server\..." without that prefix, which not every part of the system takes;
// elsewhere, and any other path, as it is.
std::filesystem::path OrdinaryPath(const std::filesystem::path& path);

// Why the folder cannot hold files of names up to `longest_name` characters, or an empty text
// when it can: Windows refuses paths of 260 characters and more.
std::string PathLengthProblem(const std::filesystem::path& folder, std::size_t longest_name);

// Renames `from` to `to` only if nothing stands under `to`; false when something does. Neither
// name is followed if it is a link. Any other failure is a fault naming `from`.
bool RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// Makes the folder's entries (files created, renamed and removed in it) reach the disk (POSIX).
// Windows has no call for one folder's entries: there nothing is done, and the renames the run
// depends on are asked to reach the disk before they return (RenameNoReplace, RenameOver); a
// file created or removed may reach it later.
void SyncFolder(const std::filesystem::path& folder);

// Why this process could not rename what stands under the path within its folder, or an empty
// text when it can: on POSIX a folder it may not write to, or a folder with the sticky bit whose
// file belongs to another user (only its owner, the folder's owner and root may rename it there);
// on Windows a file that another program holds open without letting it be renamed, or that this
// process may not delete.
std::string RenameProblem(const std::filesystem::path& path);
// Why this process could not replace or remove what stands under the path, or an empty text when
// it can: RenameProblem's reasons, and on Windows a read-only file, which can be renamed but
// neither replaced nor removed.
std::string MoveProblem(const std::filesystem::path& path);

// The unit in which the folder's file system hands out room: every file takes a whole number of
// them. 1 when the system does not tell.
std::uint64_t AllocationUnit(const std::filesystem::path& folder);

// Moves `from` over `to`, replacing `to` in one step.
// A fault names `to`, or `name_in_faults` when given.
void RenameOver(const std::filesystem::path& from, const std::filesystem::path& to,
                std::string_view name_in_faults = {});

}  // namespace lodrepack
