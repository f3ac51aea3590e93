#include "run/packing_stage.h"

#include <zlib.h>

#include <cmath>
#include <vector>

#include "archive/fault.h"
#include "archive/file.h"
#include "archive/member_names.h"
#include "archive/work_files.h"
#include "run/analysis_stage.h"

namespace lodrepack {

int ZlibCompress(std::uint8_t* dest, unsigned long* dest_length, const std::uint8_t* source,
                 unsigned long source_length) {
  uLongf length = *dest_length;
  int result = compress(dest, &length, source, source_length);
  *dest_length = length;
  return result;
}

std::size_t CompressBound(std::size_t n) {
  return static_cast<std::size_t>(std::nearbyint(static_cast<double>(n) * 1.01 + 12));
}

PackingResult PackingStage(const PackingInput& input) {
  const std::filesystem::path& folder = input.work_folder;
  File output = File::Create(input.output);
  auto offsets = ListWriter::Create(folder / OffsetList);
  auto packed_sizes = ListWriter::Create(folder / PackedSizeList);
  auto sizes = ListWriter::Create(folder / SizeList);
  auto names = ListReader::Open(folder / NameList);

  WriteHeader(output, input.header);
  output.Write(std::vector<std::uint8_t>(DataAreaStart - HeaderSize, 0));

  MemberFiles members(folder);
  std::uint32_t pack_offset = DataAreaStart;
  std::vector<std::uint8_t> stream;
  for (EntryCount k = 0; k < input.entry_count; ++k) {
    const std::string line = names.NextName();
    const std::string name = line.substr(0, line.find('\0'));
    const std::filesystem::path path = members.Locate(name);

    File member = File::OpenRead(path);
    const std::uint64_t n = member.Size();
    if (n > ListNumberLimit)
      throw Fault("прочитать файл", DisplayName(path), "файл больше 2 ГиБ");
    std::vector<std::uint8_t> data(n);
    member.Read(data);
    member = File();

    std::uint32_t m = 0;
    if (IsPacked(name)) {
      stream.resize(CompressBound(n));
      unsigned long length = static_cast<unsigned long>(stream.size());
      const int result = input.compressor(stream.data(), &length, data.data(),
                                          static_cast<unsigned long>(n));
      if (result == Z_MEM_ERROR) return PackingResult::InsufficientMemory;
      if (result == Z_BUF_ERROR) return PackingResult::BufferTooSmall;
      if (result != Z_OK)
        throw Fault("сжать файл", DisplayName(path), "zlib вернул " + std::to_string(result));
      m = static_cast<std::uint32_t>(length);
    }

    std::error_code ignored;  // a member file that cannot be deleted stays; it is packed all the same
    std::filesystem::remove(path, ignored);

    const std::uint32_t length = m != 0 ? m : static_cast<std::uint32_t>(n);
    if (std::uint64_t{pack_offset} + length > ListNumberLimit)
      throw Fault("записать файл", DisplayName(input.output),
                  "архив вырос бы больше 2147483647 байт");
    if (m != 0)
      output.Write({stream.data(), m});
    else
      output.Write(data);
    sizes.AppendNumber(static_cast<std::uint32_t>(n));
    packed_sizes.AppendNumber(m);
    offsets.AppendNumber(pack_offset);
    pack_offset += length;
  }
  output.Close();
  offsets.Close();
  packed_sizes.Close();
  sizes.Close();
  return PackingResult::Packed;
}

}  // namespace lodrepack
