// Telling whether two names lead to one file: by the file system's identity of the file, not by
// comparing names, so that links, hard links and names in another case are seen through.
//
// The identity is the file's device and number (inode; the volume serial and file index on
// Windows) and, where the file system keeps it, the moment the file was made. A number is given
// again to a new file once the old one is removed (ext4 hands out a freed inode at once), so the
// number alone would take a new file for the one removed: the birth time, which no rename, write
// or link changes and which a new file under a freed number never shares, tells them apart. Linux
// gives it through statx on ext4, XFS, Btrfs and tmpfs; where it gives none the birth is 0. The
// birth is stamped from the kernel's coarse clock, to a few milliseconds: a file made within that
// moment of a removal could share both, which a person moving files between a kill and the next
// start never comes near. On
// Windows the file index of NTFS carries a sequence number that changes when an index is used
// again, so the index alone suffices there; its creation time is not taken, since the layer that
// runs the Windows programs on Linux reports a time that moves when the file is written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace lodrepack {

struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  std::uint64_t birth = 0;  // nanoseconds since 1970; 0 where the file system keeps none

  // One file: device and number alike, and the birth alike where both sides know it (a record
  // written without one, or a file system that keeps none, goes by the number).
  friend bool operator==(const FileIdentity& a, const FileIdentity& b) {
    return a.device == b.device && a.file == b.file &&
           (a.birth == 0 || b.birth == 0 || a.birth == b.birth);
  }
};

// The identity of what the path leads to (links followed), or nothing when there is nothing
// there or it cannot be looked at.
std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path);
// The identity of what stands under the name itself, a link not followed: the link's own.
std::optional<FileIdentity> EntryIdentity(const std::filesystem::path& path);

}  // namespace lodrepack
