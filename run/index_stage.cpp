#include "run/index_stage.h"

#include <algorithm>
#include <string>
#include <vector>

#include "archive/work_files.h"
#include "base/fault.h"
#include "base/file.h"

namespace lodrepack {

namespace {

// The new archive: the one left open, or opened by name.
File& OpenedArchive(const IndexInput& input, File& opened, bool update) {
  if (input.open != nullptr) return *input.open;
  opened = update ? File::OpenUpdate(input.output) : File::OpenRead(input.output);
  return opened;
}

}  // namespace

void IndexStage(const IndexInput& input) {
  const std::filesystem::path& folder = input.work_folder;
  File opened;
  File& output = OpenedArchive(input, opened, true);
  auto packed_sizes = ListReader::Open(folder / PackedSizeList);
  auto sizes = ListReader::Open(folder / SizeList);
  auto names = ListReader::Open(folder / NameList);

  std::vector<std::uint8_t> index(std::size_t{EntrySize} * input.entry_count);
  std::uint64_t data_offset = DataAreaStart;
  for (EntryCount k = 0; k < input.entry_count; ++k) {
    const std::uint32_t size = sizes.NextNumber();
    const std::uint32_t packed_size = packed_sizes.NextNumber();
    const std::string name = names.NextName();
    if (data_offset > MaxArchiveBytes)
      throw Fault("записать файл", DisplayName(input.output),
                  "архив вырос бы больше " + std::to_string(MaxArchiveBytes) + " байт");
    const auto offset = static_cast<std::uint32_t>(data_offset);
    const auto entry = EncodeEntry(name, offset, size, packed_size);
    std::copy(entry.begin(), entry.end(), index.begin() + std::ptrdiff_t{EntrySize} * k);
    data_offset += StoredLength({.size = size, .packed_size = packed_size});
  }
  output.WriteAt(HeaderSize, index);
  output.Sync();
  if (input.open == nullptr) output.Close();
}

void RemoveWorkFiles(const std::filesystem::path& work_folder) {
  for (const char* name : WorkFiles) RemoveFile(work_folder / name);
}

}  // namespace lodrepack
