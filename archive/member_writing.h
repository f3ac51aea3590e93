// Writing a member's content into a file, the one way every program that unpacks members does it
// (the unpacker, the console's extract): a member held stored is copied a piece at a time, one
// held compressed is inflated (member_inflate.h: whole where it fits the memory budget, a piece
// at a time where it does not); and once the file is closed, its size is checked.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_layout.h"
#include "archive/member_inflate.h"
#include "base/file.h"

namespace lodrepack {

// The operations a member's faults name while it is unpacked and while its file is written.
inline constexpr const char* ExtractMemberOperation = "распаковать элемент";
inline constexpr const char* WriteFileOperation = "записать файл";

// What one thread writes members with, made once per thread: the piece it copies stored members
// through and its inflater, each made when first needed.
class MemberWriter {
 public:
  // Writes the member's content, read from `archive` at the member's data, into `out`. A stream
  // that is not good is a Fault (ExtractMemberOperation, `display_name`, why); so is a read or a
  // write that fails, as the file names it.
  void Write(File& archive, const IndexEntry& entry, const std::string& display_name, File& out);

 private:
  std::vector<std::uint8_t> piece_;
  MemberInflater inflater_;
};

// Checks, once a member's file is closed, that it holds the member's whole `size`: a C library
// may report a write that a full disk cut short as done (msvcrt under wine does). A Fault
// (WriteFileOperation, `display_name`) says how much the file holds, and that the disk is full
// when it is. Where the C library reports every such write as failed (WritesMayBeCutUnreported
// is false), the close that succeeded has said enough, and the file is not looked at.
void CheckWrittenSize(const std::filesystem::path& file, std::uint32_t size,
                      const std::string& display_name);

}  // namespace lodrepack
