#include "archive/stream_inflate.h"

#include <zlib.h>

#include <algorithm>
#include <new>
#include <optional>

#include "archive/zlib_inflate.h"
#include "base/plural.h"

namespace lodrepack {

std::string ChunkInflater::Inflate(std::uint32_t packed_size, const Input& input,
                                   std::uint32_t size, const Output& output) {
  std::optional<ZlibInflate> inflater;
  try {
    inflater.emplace();
    output_.resize(ChunkBytes);
  } catch (const std::bad_alloc&) {
    return "zlib не начинает распаковку: не хватает памяти";
  }
  z_stream& stream = inflater->stream();
  std::uint32_t input_left = packed_size;
  std::uint32_t output_left = size;
  int result = Z_OK;
  while (result != Z_STREAM_END) {
    if (stream.avail_in == 0 && input_left > 0) {
      const std::uint32_t length = std::min(input_left, ChunkBytes);
      const std::span<const std::uint8_t> chunk = input(length);
      input_left -= length;
      stream.next_in = const_cast<std::uint8_t*>(chunk.data());
      stream.avail_in = static_cast<uInt>(chunk.size());
    }
    stream.next_out = output_.data();
    stream.avail_out = ChunkBytes;
    result = inflate(&stream, Z_NO_FLUSH);
    // With a whole chunk of room, only a stream cut short leaves zlib nothing to do.
    if (result == Z_BUF_ERROR) return "поток zlib обрывается, не дойдя до конца";
    if (result != Z_OK && result != Z_STREAM_END)
      return std::string("поток zlib повреждён: ") +
             (stream.msg != nullptr ? stream.msg : zError(result));
    const std::uint32_t produced = ChunkBytes - stream.avail_out;
    if (produced > output_left)
      return "поток распаковывается больше чем в " + Counted(size, nouns::Bytes);
    if (output) output({output_.data(), produced});
    output_left -= produced;
  }
  if (output_left != 0)
    return "поток распаковывается в " + Counted(size - output_left, nouns::Bytes) + " вместо " +
           std::to_string(size);
  if (stream.avail_in != 0 || input_left != 0)
    return "поток кончается раньше своей длины (" +
           Counted(packed_size - input_left - stream.avail_in, nouns::Bytes) + " из " +
           std::to_string(packed_size) + ")";
  return {};
}

std::string ChunkInflater::Check(std::span<const std::uint8_t> stream, std::uint32_t size) {
  std::size_t given = 0;
  const Input input = [&stream, &given](std::uint32_t length) {
    const std::span<const std::uint8_t> chunk = stream.subspan(given, length);
    given += length;
    return chunk;
  };
  return Inflate(static_cast<std::uint32_t>(stream.size()), input, size, {});
}

}  // namespace lodrepack
