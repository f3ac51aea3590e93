#include "archive/stream_inflate.h"

#include <zlib.h>

#include <algorithm>
#include <new>

#include "archive/zlib_inflate.h"
#include "base/plural.h"

namespace lodrepack {

ChunkInflater::ChunkInflater(std::uint32_t chunk_bytes) : chunk_bytes_(chunk_bytes) {}
ChunkInflater::~ChunkInflater() = default;

std::string ChunkInflater::Inflate(std::uint32_t packed_size, const Input& input,
                                   std::uint32_t size, const Output& output) {
  Start(packed_size, input, size);
  for (std::span<const std::uint8_t> piece = Next(); !piece.empty(); piece = Next())
    if (output) output(piece);
  return problem_;
}

std::string ChunkInflater::Inflate(std::span<const std::uint8_t> stream, std::uint32_t size,
                                   const Output& output) {
  Start(stream, size);
  for (std::span<const std::uint8_t> piece = Next(); !piece.empty(); piece = Next())
    if (output) output(piece);
  return problem_;
}

void ChunkInflater::Start(std::uint32_t packed_size, Input input, std::uint32_t size) {
  zlib_.reset();
  input_ = std::move(input);
  packed_size_ = input_left_ = packed_size;
  size_ = output_left_ = size;
  problem_.clear();
  try {
    zlib_ = std::make_unique<ZlibInflate>();
    output_.resize(chunk_bytes_);
  } catch (const std::bad_alloc&) {
    End("zlib не начинает распаковку: не хватает памяти");
  } catch (const ZlibStartFailure& failure) {
    End(failure.what());
  }
}

void ChunkInflater::Start(std::span<const std::uint8_t> stream, std::uint32_t size) {
  Input input = [stream, given = std::size_t{0}](std::uint32_t length) mutable {
    const std::span<const std::uint8_t> chunk = stream.subspan(given, length);
    given += length;
    return chunk;
  };
  Start(static_cast<std::uint32_t>(stream.size()), std::move(input), size);
}

std::span<const std::uint8_t> ChunkInflater::Next() {
  while (zlib_) {
    z_stream& stream = zlib_->stream();
    if (stream.avail_in == 0 && input_left_ > 0) Feed();
    stream.next_out = output_.data();
    stream.avail_out = chunk_bytes_;
    const int result = inflate(&stream, Z_NO_FLUSH);
    // With a whole chunk of room, only a stream cut short leaves zlib nothing to do.
    if (result == Z_BUF_ERROR) return End("поток zlib обрывается, не дойдя до конца");
    if (result != Z_OK && result != Z_STREAM_END)
      return End(std::string("поток zlib повреждён: ") +
                 (stream.msg != nullptr ? stream.msg : zError(result)));
    const std::uint32_t produced = chunk_bytes_ - stream.avail_out;
    if (produced > output_left_)
      return End("поток распаковывается больше чем в " + Counted(size_, nouns::Bytes));
    output_left_ -= produced;
    // The stream's last bytes are given all the same; what is wrong with its end is told after.
    if (result == Z_STREAM_END) Finish();
    if (produced > 0) return {output_.data(), produced};
  }
  return {};
}

// Hands zlib the stream's next chunk.
void ChunkInflater::Feed() {
  z_stream& stream = zlib_->stream();
  const std::uint32_t length = std::min(input_left_, chunk_bytes_);
  const std::span<const std::uint8_t> chunk = input_(length);
  input_left_ -= length;
  stream.next_in = const_cast<std::uint8_t*>(chunk.data());
  stream.avail_in = static_cast<uInt>(chunk.size());
}

// Ends the stream, with why it is not good or with nothing when it is.
std::span<const std::uint8_t> ChunkInflater::End(std::string problem) {
  problem_ = std::move(problem);
  zlib_.reset();
  input_ = nullptr;
  return {};
}

// The stream has ended: it must have given exactly its size, and used exactly its length.
void ChunkInflater::Finish() {
  const uInt unused = zlib_->stream().avail_in;
  if (output_left_ != 0)
    End("поток распаковывается в " + Counted(size_ - output_left_, nouns::Bytes) + " вместо " +
        std::to_string(size_));
  else if (unused != 0 || input_left_ != 0)
    End("поток кончается раньше своей длины (" +
        Counted(packed_size_ - input_left_ - unused, nouns::Bytes) + " из " +
        std::to_string(packed_size_) + ")");
  else
    End({});  // good
}

}  // namespace lodrepack
