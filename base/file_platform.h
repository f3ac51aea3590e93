// What base/file.cpp asks of the system, defined once per platform in base/file_posix.cpp and
// base/file_win32.cpp. Only base/file*.cpp include this; everything else goes through file.h.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "base/file_identity.h"

namespace lodrepack::file_platform {

// Opens a stream with fopen's mode; nullptr, with errno set, when it cannot.
std::FILE* OpenStream(const std::filesystem::path& path, const char* mode);
// Opens a stream for reading; a fault ("открыть файл") when it cannot, or when what stands under
// the name cannot be read as a plain file.
std::FILE* OpenReadStream(const std::filesystem::path& path);
// Creates a file for writing (and reading, with `update`) only if nothing stands under its name,
// no link followed; nullptr, with errno set (EEXIST when something does), when it cannot.
std::FILE* CreateNewStream(const std::filesystem::path& path, bool update = false);
// Creates a file for writing (and reading, with `update`) that goes with this process until
// ClaimStream keeps it under the path: on Linux a file with no name yet in the path's folder
// (O_TMPFILE), which ClaimStream names, only if nothing stands under the name; on Windows a file
// made under the name, only if nothing stood there, and marked to be deleted when its handle
// closes, which ClaimStream unmarks. nullptr, with errno set (EEXIST when something stands under
// the name), when it cannot; ClaimStream says false, with errno set, when it cannot.
std::FILE* CreateUnclaimedStream(const std::filesystem::path& path, bool update);
bool ClaimStream(std::FILE* stream, const std::filesystem::path& path);

// Each of these says false, with errno set, when the system does not do it.
bool StreamSize(std::FILE* stream, std::uint64_t& size);  // the stream must be flushed
bool SeekStream(std::FILE* stream, std::uint64_t offset);
bool SyncStream(std::FILE* stream);  // the stream must be flushed

// The file system's identity of the file a stream is open on, by the rule of file_identity.h
// (defined beside it); false when the system cannot tell.
bool StreamIdentity(std::FILE* stream, FileIdentity& identity);

// A file descriptor opened for reading, for reading a file whole; `size` gets the file's length.
// A fault when the file cannot be opened or its length found; with `follow_links` false, also
// when a link stands under the name, or anything but a plain file.
int OpenDescriptor(const std::filesystem::path& path, std::uint64_t& size,
                   bool follow_links = true);
// Reads up to `size` bytes; how many (0 at the end), or below 0, with errno set, on failure.
long long ReadDescriptor(int descriptor, std::uint8_t* bytes, std::size_t size);
void CloseDescriptor(int descriptor);

// OpenStream, with a fault naming `operation` when it cannot; the same on every platform, so
// defined in file.cpp.
std::FILE* OpenOrFail(const std::filesystem::path& path, const char* mode, const char* operation);

}  // namespace lodrepack::file_platform
