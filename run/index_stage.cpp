/*
 * Writes the new archive's index into the file the packing left open, then forces it to the disk.
 * Entries the packing kept go in as they are; otherwise each member's entry is rebuilt from the
 * three work lists, read in step.
 */
#include "run/index_stage.h"

#include <string>
#include <vector>

#include "archive/archive_writer.h"
#include "archive/work_files.h"
#include "base/file.h"

namespace lodrepack {

void IndexStage(const IndexInput& input) {
  const std::filesystem::path& folder = input.work_folder;
  File& output = *input.open;
  if (input.entries != nullptr) {
    WriteIndex(output, *input.entries);
    output.Sync();
    return;
  }
  auto packed_sizes = ListReader::Open(folder / PackedSizeList);
  auto sizes = ListReader::Open(folder / SizeList);
  auto names = ListReader::Open(folder / NameList);

  std::vector<IndexEntry> entries;
  entries.reserve(input.entry_count);
  NewArchiveOffsets data_offsets(input.output);
  for (EntryCount k = 0; k < input.entry_count; ++k) {
    const std::uint32_t size = sizes.NextNumber();
    const std::uint32_t packed_size = packed_sizes.NextNumber();
    const std::string name = names.NextName();
    // Offsets are handed out in list order, so each member's offset depends on the stored lengths
    // of all the members before it.
    const std::uint32_t offset =
        data_offsets.Next(StoredLength({.size = size, .packed_size = packed_size}));
    entries.push_back(NewEntry(name, offset, size, packed_size));
  }
  WriteIndex(output, entries);
  output.Sync();
}

}  // namespace lodrepack
