// Writing the archive the run makes, beside the reader that checks any archive (archive_reader.h).
//
// The archive we write has the source's header, then the index area with room for IndexCapacity
// entries up to DataAreaStart (zeros where no entry is), then every member's data, from
// DataAreaStart on, each member's right after the one before in index order: the first entry's
// data offset is DataAreaStart, every other's the one before plus that member's StoredLength. It
// never grows past MaxArchiveBytes.
//
// It is written in three steps: WriteArchiveStart, then each member's data appended where
// NewArchiveOffsets puts it, then WriteIndex over the zeros of the index area. The output is a
// ByteSink: the run's file, or a MemoryFile where a test or a fuzz target writes an archive in
// memory. CheckWrittenLayout tells whether an archive read back is laid out so.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/archive_layout.h"

namespace lodrepack {

class ByteSink;
struct Refusal;

// Where each member's data goes in the archive we write, handed out in index order.
class NewArchiveOffsets {
 public:
  // `archive` is the file the archive is written to, which a fault names.
  explicit NewArchiveOffsets(std::filesystem::path archive) : archive_(std::move(archive)) {}

  // Where the next member's data goes, `stored_length` bytes of it; the member after it starts
  // where they end. Throws a Fault ("записать файл", the archive, "архив вырос бы больше N
  // байт") if they would end past MaxArchiveBytes.
  std::uint32_t Next(std::uint64_t stored_length);
  // Throws the same Fault as Next when the next member's data, `stored_length` bytes so far,
  // already end past MaxArchiveBytes: for data written before their length is known.
  void CheckRoom(std::uint64_t stored_length) const;

  // Where the data handed out so far end: the archive's size once they are all written.
  std::uint32_t end() const { return end_; }

 private:
  std::filesystem::path archive_;
  std::uint32_t end_ = DataAreaStart;
};

// A member's entry in the archive we write: the name cut or NUL-padded to 12 bytes, the reserved
// fields zeros.
IndexEntry NewEntry(std::string_view name, std::uint32_t data_offset, std::uint32_t size,
                    std::uint32_t packed_size);

// Writes the header and a zero-filled index area up to DataAreaStart into an empty output; a
// File is left positioned where the first member's data goes.
void WriteArchiveStart(ByteSink& output, const ArchiveHeader& header);

// Writes the entries, in order, into the index area from HeaderSize on; the rest of the area
// keeps its zeros. Each entry is written whole but for its reserved fields, which are zeros.
// More entries than the area holds (IndexCapacity) are refused before anything is written: a
// Fault ("записать файл", the output, "в оглавлении нового архива помещается не больше 10000
// записей, а их N").
void WriteIndex(ByteSink& output, const std::vector<IndexEntry>& entries);

// Checks that the entries of an archive of `file_size` bytes, read back, lay it out as this
// writer does: the file holds the whole index area, each member's data start where
// NewArchiveOffsets puts them, and nothing follows the last member's. Refuses on the first that
// fails: "файл короче области данных", "элемент 2 «name»: смещение данных не то", "после данных
// последнего элемента есть лишние байты".
void CheckWrittenLayout(const std::vector<IndexEntry>& entries, std::uint64_t file_size,
                        const Refusal& refuse);

}  // namespace lodrepack
