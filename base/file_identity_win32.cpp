/*
 * Finds a file's identity on Windows from an open handle's volume serial number and 64-bit file
 * index, with the birth always 0. A path is opened only for this, followed or not through reparse
 * points, and closed again; a stream's own handle is borrowed and left open.
 */
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "base/file_identity.h"
#include "base/file_platform.h"

namespace lodrepack {

namespace {

std::optional<FileIdentity> HandleIdentity(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(file, &information)) return std::nullopt;
  return FileIdentity{information.dwVolumeSerialNumber,
                      (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow,
                      0};
}

std::optional<FileIdentity> IdentityOpened(const std::filesystem::path& path, DWORD flags) {
  // No access asked for: only the file's information is read, whoever holds it open.
  HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, flags, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  const auto identity = HandleIdentity(file);
  CloseHandle(file);
  return identity;
}

}  // namespace

std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path) {
  // FILE_FLAG_BACKUP_SEMANTICS lets CreateFileW open a folder as well as a file.
  return IdentityOpened(path, FILE_FLAG_BACKUP_SEMANTICS);
}

std::optional<FileIdentity> EntryIdentity(const std::filesystem::path& path) {
  return IdentityOpened(path, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
}

namespace file_platform {

bool StreamIdentity(std::FILE* stream, FileIdentity& identity) {
  // The handle belongs to the stream's descriptor, so it is not closed here.
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  if (handle == INVALID_HANDLE_VALUE) return false;
  const auto looked = HandleIdentity(handle);
  if (!looked) return false;
  identity = *looked;
  return true;
}

}  // namespace file_platform
}  // namespace lodrepack
