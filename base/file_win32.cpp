/*
 * Gives the file layer its Windows side: streams and descriptors opened through the wide-character
 * C runtime or straight through Win32, files that are deleted unless claimed, renames with or
 * without replacing, and checks on names and paths made before the work needs them. Win32 error
 * codes are either mapped onto errno for callers that read it or turned into a fault's reason with
 * WindowsErrorReason. Syncing a folder does nothing here.
 */
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "base/fault.h"
#include "base/file.h"
#include "base/file_platform.h"
#include "base/plural.h"
#include "base/text.h"
#include "base/text_win32.h"

namespace lodrepack {

const bool WritesMayBeCutUnreported = true;

namespace file_platform {

std::FILE* OpenStream(const std::filesystem::path& path, const char* mode) {
  // The mode is widened byte by byte, which holds for plain ASCII modes such as "rb" or "wbx".
  std::wstring wide_mode(mode, mode + std::char_traits<char>::length(mode));
  return _wfopen(path.c_str(), wide_mode.c_str());
}

// Why a file could not be opened, just after the open failed. Windows refuses to open a folder
// as a file with "access denied", which would send the user looking for permissions: a folder is
// told as such.
std::string OpenFailure(const std::filesystem::path& path) {
  // Taken first, so that what follows judges the open's own failure.
  const bool denied = errno == EACCES;
  const std::string reason = LastSystemReason();
  // Opening a folder with "rb" fails with EACCES; WhatStands then finds a Folder and the reason
  // becomes EISDIR's.
  return denied && WhatStands(path) == Standing::Folder ? SystemReason(EISDIR) : reason;
}

std::FILE* OpenReadStream(const std::filesystem::path& path) {
  std::FILE* stream = OpenStream(path, "rb");
  if (stream == nullptr) throw Fault("открыть файл", DisplayName(path), OpenFailure(path));
  return stream;
}

namespace {

// Sets or clears the file's mark to be deleted when its last handle closes.
bool MarkDeleted(HANDLE file, bool deleted) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = deleted ? TRUE : FALSE;
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) !=
         0;
}

}  // namespace

std::FILE* CreateUnclaimedStream(const std::filesystem::path& path, bool update) {
  // DELETE access is asked so that MarkDeleted may set the disposition; CREATE_NEW fails when
  // anything already stands under the name.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    _doserrno = error;
    // The raw code stays in _doserrno; errno gets the nearest match, so ERROR_ALREADY_EXISTS gives
    // EEXIST and any code not listed gives EIO.
    errno = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? EEXIST
            : error == ERROR_ACCESS_DENIED                              ? EACCES
            : error == ERROR_DISK_FULL                                  ? ENOSPC
                                                                        : EIO;
    return nullptr;
  }
  // An unmarked file would outlive the process, so it is closed and removed by name instead.
  if (!MarkDeleted(file, true)) {
    CloseHandle(file);
    DeleteFileW(path.c_str());  // made just now, so it goes again
    errno = ENOSYS;
    return nullptr;
  }
  // On success the descriptor owns the handle, and closing it closes the handle.
  const int descriptor = _open_osfhandle(reinterpret_cast<std::intptr_t>(file),
                                         _O_BINARY | (update ? _O_RDWR : _O_WRONLY));
  if (descriptor < 0) {
    // The handle is still ours here, and as it is marked, closing it deletes the file.
    CloseHandle(file);  // and with it the file
    errno = EIO;
    return nullptr;
  }
  std::FILE* stream = _wfdopen(descriptor, update ? L"w+b" : L"wb");
  if (stream == nullptr) {
    const int error = errno;
    // Closing the descriptor closes the marked handle too, so the file goes; errno is put back
    // because the close may change it.
    _close(descriptor);
    errno = error;
  }
  return stream;
}

bool ClaimStream(std::FILE* stream, const std::filesystem::path&) {
  // Clearing the mark before the last handle closes keeps the file under the name it was made
  // with, so the path is not needed.
  if (MarkDeleted(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))), false)) return true;
  errno = EIO;
  return false;
}

std::FILE* CreateNewStream(const std::filesystem::path& path, bool update) {
  // msvcrt's fopen ignores the "x" flag and would empty a file that is there; _O_EXCL is kept.
  // CREATE_NEW, behind it, fails on a link too.
  const int descriptor =
      _wopen(path.c_str(), (update ? _O_RDWR : _O_WRONLY) | _O_CREAT | _O_EXCL | _O_BINARY,
             _S_IREAD | _S_IWRITE);
  std::FILE* stream = descriptor < 0 ? nullptr : _wfdopen(descriptor, update ? L"w+b" : L"wb");
  // Only when the descriptor was made and the stream was not: the descriptor is closed and the new
  // file removed.
  if (descriptor >= 0 && stream == nullptr) {
    const int error = errno;
    _close(descriptor);
    _wremove(path.c_str());  // created just now, so it goes again
    errno = error;
  }
  return stream;
}

bool StreamSize(std::FILE* stream, std::uint64_t& size) {
  // The length is read from the descriptor, 64-bit, without moving the stream's position.
  const long long length = _filelengthi64(_fileno(stream));
  if (length < 0) return false;
  size = static_cast<std::uint64_t>(length);
  return true;
}

bool SeekStream(std::FILE* stream, std::uint64_t offset) {
  // _fseeki64 takes offsets beyond the 32 bits of a long.
  return _fseeki64(stream, static_cast<long long>(offset), SEEK_SET) == 0;
}

// _commit forces the descriptor's data to the disk; whatever the stream still buffers must have
// been flushed first.
bool SyncStream(std::FILE* stream) { return _commit(_fileno(stream)) == 0; }

int OpenDescriptor(const std::filesystem::path& path, std::uint64_t& size, bool follow_links) {
  int descriptor = -1;
  if (follow_links) {
    // A plain _wopen follows whatever link stands under the name.
    descriptor = _wopen(path.c_str(), _O_RDONLY | _O_BINARY);
    if (descriptor < 0) throw Fault("открыть файл", DisplayName(path), OpenFailure(path));
  } else {
    // The name itself is opened, not what a link or junction under it leads to.
    const HANDLE handle = CreateFileW(
        path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_BACKUP_SEMANTICS,
        nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      throw Fault("открыть файл", DisplayName(path), WindowsErrorReason(error));
    }
    BY_HANDLE_FILE_INFORMATION information{};
    std::string refusal;
    if (!GetFileInformationByHandle(handle, &information))
      refusal = WindowsErrorReason(GetLastError());
    else if (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
      refusal = "это символическая ссылка";
    else if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      refusal = SystemReason(EISDIR);
    if (refusal.empty()) {
      // From here the descriptor owns the handle.
      descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
      if (descriptor < 0) refusal = LastSystemReason();
    }
    // A refusal means no descriptor was made, so the handle is closed directly.
    if (!refusal.empty()) {
      CloseHandle(handle);
      throw Fault("открыть файл", DisplayName(path), refusal);
    }
  }
  struct _stati64 status;
  // Both branches take the length from the descriptor they opened.
  if (_fstati64(descriptor, &status) != 0) {
    const std::string reason = LastSystemReason();
    _close(descriptor);
    throw Fault("прочитать файл", DisplayName(path), reason);
  }
  size = static_cast<std::uint64_t>(status.st_size);
  return descriptor;
}

long long ReadDescriptor(int descriptor, std::uint8_t* bytes, std::size_t size) {
  // Returns the bytes read, 0 at the end, or -1 with errno set.
  return _read(descriptor, bytes, static_cast<unsigned>(size));
}

void CloseDescriptor(int descriptor) { _close(descriptor); }

}  // namespace file_platform

void RenameOver(const std::filesystem::path& from, const std::filesystem::path& to,
                std::string_view name_in_faults) {
  // The target is replaced if there, and MOVEFILE_WRITE_THROUGH returns only once the move has
  // reached the disk.
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    const std::string name = name_in_faults.empty() ? DisplayName(to) : std::string(name_in_faults);
    throw Fault("заменить файл", name, WindowsErrorReason(error));
  }
}

bool RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails on an existing target, which is reported as
  // false.
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
  const DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return false;
  throw Fault("переименовать файл", DisplayName(from), WindowsErrorReason(error));
}

// Does nothing here; the renames in this file pass MOVEFILE_WRITE_THROUGH.
void SyncFolder(const std::filesystem::path&) {}

std::string RenameProblem(const std::filesystem::path& path) {
  // A rename opens the file for deleting, sharing everything: as the survey does it here, a file
  // another program holds without FILE_SHARE_DELETE is found, and let go at once.
  HANDLE file = CreateFileW(
      path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  // The open got past every share mode, so a rename would too; the handle is let go at once.
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    return {};
  }
  const DWORD error = GetLastError();
  // Only these errors are reported; a name no longer there, or any other failure, gives an empty
  // answer.
  if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
      error == ERROR_ACCESS_DENIED)
    return WindowsErrorReason(error);
  return {};  // nothing there any more, say: what the run does next finds out
}

std::string MoveProblem(const std::filesystem::path& path) {
  if (std::string problem = RenameProblem(path); !problem.empty()) return problem;
  // Checked only once the rename check finds nothing; a folder's read-only attribute is not
  // reported.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    return "файл только для чтения; снимите этот атрибут в его свойствах";
  return {};
}

std::uint64_t AllocationUnit(const std::filesystem::path& folder) {
  DWORD sectors_per_cluster = 0, bytes_per_sector = 0, free_clusters = 0, clusters = 0;
  // root_path gives, for example, "C:\"; a relative path with no root leaves it empty, and the
  // unit falls back to 1.
  std::wstring root = folder.root_path().native();
  if (root.empty() || !GetDiskFreeSpaceW(root.c_str(), &sectors_per_cluster, &bytes_per_sector,
                                         &free_clusters, &clusters))
    return 1;
  // For example, 8 sectors of 512 bytes make a unit of 4096.
  const std::uint64_t unit = std::uint64_t{sectors_per_cluster} * bytes_per_sector;
  return unit == 0 ? 1 : unit;
}

std::filesystem::path OrdinaryPath(const std::filesystem::path& path) {
  const std::wstring& text = path.native();
  // "\\?\UNC\server\share" drops its first 8 characters and becomes "\\server\share".
  if (text.starts_with(LR"(\\?\UNC\)")) return std::filesystem::path(LR"(\\)" + text.substr(8));
  // Only a drive path: "\\?\C:\x" has its colon at index 5 and becomes "C:\x".
  if (text.starts_with(LR"(\\?\)") && text.size() >= 7 && text[5] == L':')
    return std::filesystem::path(text.substr(4));
  return path;
}

std::string PathLengthProblem(const std::filesystem::path& folder, std::size_t longest_name) {
  // A full path, its separator and the name must stay below MAX_PATH characters.
  const std::size_t length = folder.native().size() + 1 + longest_name;
  if (length < MAX_PATH) return {};
  return "путь к папке архива слишком длинный: имена файлов в ней заняли бы до " +
         Counted(length, Noun{"знака", "знаков", "знаков"}) + ", а Windows допускает не больше " +
         std::to_string(MAX_PATH - 1);
}

Standing WhatStands(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    // A name that is absent, unreachable or invalid counts as Nothing; any other failure as
    // Unknown.
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
                   error == ERROR_INVALID_NAME || error == ERROR_BAD_NETPATH
               ? Standing::Nothing
               : Standing::Unknown;
  }
  // A reparse point is tested before the folder bit, so a junction to a folder counts as a Link;
  // anything else that exists counts as a PlainFile.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return Standing::Link;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Standing::Folder;
  return Standing::PlainFile;
}

std::filesystem::path AsItStands(const std::filesystem::path& path) {
  WIN32_FIND_DATAW found{};
  // The search gives the last name's spelling as the folder holds it, letter case included, joined
  // to the parent as given; on failure the path comes back unchanged.
  const HANDLE search =
      FindFirstFileExW(path.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return path;
  FindClose(search);
  return path.parent_path() / found.cFileName;
}

}  // namespace lodrepack
