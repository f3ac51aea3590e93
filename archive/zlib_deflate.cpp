#include "archive/zlib_deflate.h"

#include <zlib.h>

#include <cmath>

#include "base/fault.h"
#include "base/plural.h"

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

CompressResult CompressInto(const Compressor& compressor, std::span<const std::uint8_t> data,
                            std::span<std::uint8_t> room, const std::filesystem::path& file) {
  unsigned long length = static_cast<unsigned long>(room.size());
  const int result =
      compressor(room.data(), &length, data.data(), static_cast<unsigned long>(data.size()));
  switch (result) {
    case Z_OK:
      if (length > room.size())
        throw Fault("сжать файл", DisplayName(file),
                    "zlib сообщил о потоке в " + Counted(length, nouns::Bytes) + " при месте на " +
                        std::to_string(room.size()));
      return {.status = CompressStatus::Done, .length = length};
    case Z_MEM_ERROR:
      return {.status = CompressStatus::InsufficientMemory};
    case Z_BUF_ERROR:
      return {.status = CompressStatus::BufferTooSmall};
    default:
      return {.status = CompressStatus::Failed, .failure = "zlib вернул " + std::to_string(result)};
  }
}

}  // namespace lodrepack
