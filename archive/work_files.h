// The work files through which the stages of a run hand names and sizes to one another. They are
// kept as files in the archive's folder, not handed over in memory, because they are the run's
// documented hand-over between its stages (docs/design.md, "The run, step by step"): beside the
// members' files that the unpacker writes, the analysis stage writes the name lists, the packing
// stage reads them and writes the lists of sizes and offsets, and the index stage reads those. Each
// holds one value per entry, each value ended by CR LF on every platform so that the files are
// the same bytes on Windows and Linux. A name is written as its raw bytes, NUL bytes included
// ("name.tmp" holds each entry's whole 12-byte name field, whatever bytes it holds, CR and LF
// among them: a list no stage reads back); a number as a decimal integer. Value k of
// one list goes with value k of the others.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "archive/archive_layout.h"
#include "base/file.h"

namespace lodrepack {

inline constexpr const char* NameList = "name.$$$";     // lower-cased names, one per entry
inline constexpr const char* RawNameList = "name.tmp";  // the name fields as stored
inline constexpr const char* SizeList = "rs";           // lengths before compression
inline constexpr const char* PackedSizeList = "s";      // lengths of the compressed streams
inline constexpr const char* OffsetList = "off";        // data offsets in the new archive

// Every work file, in the order a finished run deletes them.
inline constexpr std::array<const char*, 5> WorkFiles = {NameList, RawNameList, PackedSizeList,
                                                         OffsetList, SizeList};

// The largest number a list holds: its sizes and offsets are those of the new archive.
inline constexpr std::uint32_t ListNumberLimit = MaxArchiveBytes;

class ListWriter {
 public:
  // Creates the list as a new file: anything under its name (a file, a link) is a fault. `made`,
  // when given, is told of the file as File::CreateExclusive tells.
  static ListWriter Create(const std::filesystem::path& path, const FileMade& made = {});

  void AppendName(std::string_view name);
  void AppendNumber(std::uint32_t value);
  void Close() { file_.Close(); }

 private:
  explicit ListWriter(File file) : file_(std::move(file)) {}
  File file_;
};

class ListReader {
 public:
  static ListReader Open(const std::filesystem::path& path);

  // The next line with its leading spaces dropped. Reading past the last line is a fault.
  std::string NextName();
  // The decimal number on the next line, spaces around it ignored.
  std::uint32_t NextNumber();

 private:
  explicit ListReader(File file) : file_(std::move(file)) {}
  std::string NextLine();

  File file_;
  std::uint64_t line_ = 0;
  std::string buffer_;
  std::size_t position_ = 0;
  bool at_end_ = false;
};

}  // namespace lodrepack
