/*
 * Compresses members into zlib streams in two ways. CompressInto runs a one-shot compressor over a
 * buffer and maps zlib's result to a CompressStatus. PieceCompressor drives deflate over content
 * that a Fill callback supplies piece by piece, and hands each piece of the stream to an Output
 * callback. It keeps one z_stream across calls, made on first use and reset before each later one.
 * It answers BufferTooSmall once the stream's running length passes the room the caller allows,
 * the room CompressBound gives for compress.
 */
#include "archive/zlib_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/fault.h"
#include "base/plural.h"

namespace lodrepack {

int ZlibCompress(std::uint8_t* dest, unsigned long* dest_length, const std::uint8_t* source,
                 unsigned long source_length) {
  // Goes through a uLongf so that compress reads the room and the stream's length is written back
  // to the caller.
  uLongf length = *dest_length;
  int result = compress(dest, &length, source, source_length);
  *dest_length = length;
  return result;
}

std::size_t CompressBound(std::size_t n) {
  // For n = 1000 this gives 1010 + 12 = 1022. std::nearbyint rounds in the current rounding mode,
  // which by default is to nearest with ties to even.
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

namespace {

CompressResult ZlibFailed(int result) {
  return {.status = CompressStatus::Failed, .failure = "zlib вернул " + std::to_string(result)};
}

}  // namespace

// zlib's state for one stream after another: made by deflateInit, as compress makes it, and
// reset between streams.
struct PieceCompressor::Deflate {
  z_stream stream{};
  bool made = false;
  bool used = false;
  ~Deflate() {
    if (made) deflateEnd(&stream);
  }
};

PieceCompressor::PieceCompressor(std::size_t piece_bytes)
    : deflate_(std::make_unique<Deflate>()), piece_bytes_(std::max<std::size_t>(piece_bytes, 1)) {}

PieceCompressor::~PieceCompressor() = default;

CompressResult PieceCompressor::Compress(std::uint64_t size, const Fill& fill, const Output& output,
                                         std::uint64_t room) {
  z_stream& stream = deflate_->stream;
  if (!deflate_->made) {
    const int made = deflateInit(&stream, Z_DEFAULT_COMPRESSION);
    if (made == Z_MEM_ERROR) return {.status = CompressStatus::InsufficientMemory};
    if (made != Z_OK) return ZlibFailed(made);
    deflate_->made = true;
  } else if (std::exchange(deflate_->used, false)) {
    deflateReset(&stream);
  }
  deflate_->used = true;
  content_.resize(piece_bytes_);
  stream_.resize(piece_bytes_);
  // Cleared so that input left over from an earlier stream is not taken into this one.
  stream.avail_in = 0;
  std::uint64_t left = size;
  std::uint64_t length = 0;
  for (;;) {
    if (stream.avail_in == 0 && left != 0) {
      const std::size_t piece =
          static_cast<std::size_t>(std::min<std::uint64_t>(left, content_.size()));
      fill({content_.data(), piece});
      left -= piece;
      stream.next_in = content_.data();
      stream.avail_in = static_cast<uInt>(piece);
    }
    stream.next_out = stream_.data();
    stream.avail_out = static_cast<uInt>(stream_.size());
    // Z_FINISH starts with the call that takes the last piece. With 150000 bytes and 65536-byte
    // pieces, the pieces are 65536, 65536 and 18928, and the third call and any after it finish. A
    // size of 0 finishes at once.
    const int result = deflate(&stream, left == 0 ? Z_FINISH : Z_NO_FLUSH);
    if (result != Z_OK && result != Z_STREAM_END) return ZlibFailed(result);
    const std::size_t made = stream_.size() - stream.avail_out;
    length += made;
    // Checked before output is called, so output never gets bytes past the room.
    if (length > room) return {.status = CompressStatus::BufferTooSmall};
    if (made != 0) output({stream_.data(), made});
    if (result == Z_STREAM_END) return {.status = CompressStatus::Done, .length = length};
  }
}

}  // namespace lodrepack
