// Telling whether two names lead to one file: by the file system's identity of the file (device
// and inode; volume serial and file index on Windows), not by comparing names, so that links,
// hard links and names in another case are seen through.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace lodrepack {

struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of what the path leads to (links followed), or nothing when there is nothing
// there or it cannot be looked at.
std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path);
// The identity of what stands under the name itself, a link not followed: the link's own.
std::optional<FileIdentity> EntryIdentity(const std::filesystem::path& path);

}  // namespace lodrepack
