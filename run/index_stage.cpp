#include "run/index_stage.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

#include "archive/fault.h"
#include "archive/file.h"
#include "archive/work_files.h"

namespace lodrepack {

void IndexStage(const IndexInput& input) {
  const std::filesystem::path& folder = input.work_folder;
  File output = File::OpenUpdate(input.output);
  auto packed_sizes = ListReader::Open(folder / PackedSizeList);
  auto sizes = ListReader::Open(folder / SizeList);
  auto names = ListReader::Open(folder / NameList);

  std::vector<std::uint8_t> index(std::size_t{EntrySize} * input.entry_count);
  std::uint64_t data_offset = DataAreaStart;
  for (EntryCount k = 0; k < input.entry_count; ++k) {
    const std::uint32_t n = sizes.NextNumber();
    const std::uint32_t m = packed_sizes.NextNumber();
    const std::string name = names.NextName();
    if (data_offset > ListNumberLimit)
      throw Fault("записать файл", DisplayName(input.output),
                  "архив вырос бы больше 2147483647 байт");
    auto entry = EncodeEntry(name, static_cast<std::uint32_t>(data_offset), n, m);
    std::copy(entry.begin(), entry.end(), index.begin() + std::ptrdiff_t{EntrySize} * k);
    data_offset += m != 0 ? m : n;
  }
  output.WriteAt(HeaderSize, index);
  output.Sync();
  output.Close();
}

namespace {

// Inflates one stream and checks that it gives exactly `size` bytes and ends where it should.
bool InflatesTo(const std::vector<std::uint8_t>& stream, std::uint32_t size,
                std::vector<std::uint8_t>& scratch) {
  scratch.resize(std::max<std::size_t>(size, 1));
  uLongf length = size;
  uLong source_length = static_cast<uLong>(stream.size());
  int result = uncompress2(scratch.data(), &length, stream.data(), &source_length);
  return result == Z_OK && length == size && source_length == stream.size();
}

}  // namespace

void VerifyArchive(const IndexInput& input) {
  const std::string file = DisplayName(input.output);
  auto refuse = [&file](const std::string& reason) {
    throw Fault("проверить новый архив", file, reason);
  };
  File archive = File::OpenRead(input.output);
  const std::uint64_t file_size = archive.Size();
  if (file_size < DataAreaStart) refuse("файл короче области данных");
  if (ReadHeader(archive).bytes != input.header.bytes) refuse("заголовок не совпадает с исходным");

  std::vector<std::uint8_t> index(std::size_t{EntrySize} * input.entry_count);
  archive.ReadAt(HeaderSize, index);
  std::vector<std::uint8_t> stream;
  std::vector<std::uint8_t> scratch;
  std::uint64_t expected_offset = DataAreaStart;
  for (EntryCount k = 0; k < input.entry_count; ++k) {
    EntryBytes bytes;
    std::copy_n(index.begin() + std::ptrdiff_t{EntrySize} * k, EntrySize, bytes.begin());
    const IndexEntry entry = DecodeEntry(bytes);
    const std::string which = "запись " + std::to_string(k + 1) + ": ";
    if (entry.data_offset != expected_offset) refuse(which + "смещение данных не то");
    const std::uint32_t length = entry.packed_size != 0 ? entry.packed_size : entry.size;
    if (expected_offset + length > file_size) refuse(which + "данные за концом файла");
    if (entry.packed_size != 0) {
      stream.resize(length);
      archive.ReadAt(entry.data_offset, stream);
      if (!InflatesTo(stream, entry.size, scratch))
        refuse(which + "поток не распаковывается в " + std::to_string(entry.size) + " байт");
    }
    expected_offset += length;
  }
  if (expected_offset != file_size) refuse("после данных последнего элемента есть лишние байты");
}

void RemoveWorkFiles(const std::filesystem::path& work_folder) {
  for (const char* name : {NameList, RawNameList, PackedSizeList, OffsetList, SizeList})
    RemoveFile(work_folder / name);
}

}  // namespace lodrepack
