// Compressing a member into one zlib stream: zlib's one-shot compress, or another compressor in
// its place for the tests that make compression fail; the room it is given; and what its answer
// means. A member too large to be held whole (memory_budget.h) is compressed a piece at a time
// into the very same stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "archive/memory_budget.h"

namespace lodrepack {

// zlib's one-shot compress: (dest, dest_length in/out, source, source_length) -> zlib's result.
using Compressor = std::function<int(std::uint8_t* dest, unsigned long* dest_length,
                                     const std::uint8_t* source, unsigned long source_length)>;
int ZlibCompress(std::uint8_t* dest, unsigned long* dest_length, const std::uint8_t* source,
                 unsigned long source_length);

// The output room given to compress for n bytes: n × 1.01 + 12, rounded half to even.
std::size_t CompressBound(std::size_t n);

// What compressing a member came to: its stream, or one of the two answers a run warns of, or
// any other answer.
enum class CompressStatus { Done, InsufficientMemory, BufferTooSmall, Failed };

struct CompressResult {
  CompressStatus status = CompressStatus::Done;
  std::size_t length = 0;  // Done: the stream's bytes, at the start of the room
  std::string failure;     // Failed: zlib's answer, "zlib вернул N"
};

// Compresses `data` into `room` with `compressor`: Done for Z_OK, InsufficientMemory for
// Z_MEM_ERROR, BufferTooSmall for Z_BUF_ERROR, Failed for any other answer. A stream said to be
// longer than the room is refused, never cut: a Fault ("сжать файл", `file`, "zlib сообщил о
// потоке в N байтов при месте на M"). What the compressor throws goes through.
CompressResult CompressInto(const Compressor& compressor, std::span<const std::uint8_t> data,
                            std::span<std::uint8_t> room, const std::filesystem::path& file);

// Compresses content given a piece at a time into one zlib stream given out a piece at a time:
// byte for byte the stream compress makes of the whole content, however it is cut into pieces
// (zlib's default level, window, memory level and strategy; every piece deflated without a
// flush, the content's end with Z_FINISH, as compress does). Holds one piece of content, one of
// the stream and zlib's state, which it keeps from one content to the next.
class PieceCompressor {
 public:
  // Fills `into` with the content's next into.size() bytes.
  using Fill = std::function<void(std::span<std::uint8_t> into)>;
  // Takes the stream's next bytes.
  using Output = std::function<void(std::span<const std::uint8_t> piece)>;

  explicit PieceCompressor(std::size_t piece_bytes = PieceBytes);
  ~PieceCompressor();
  PieceCompressor(const PieceCompressor&) = delete;
  PieceCompressor& operator=(const PieceCompressor&) = delete;

  // Compresses `size` bytes that `fill` gives into a stream that `output` takes. The answers are
  // those compress gives given `room` bytes for the stream (CompressBound): Done with the
  // stream's length; BufferTooSmall as soon as the stream passes the room (`output` has then had
  // a part of it only); InsufficientMemory when zlib's state cannot be made; Failed for any other
  // answer of zlib's. What `fill` and `output` throw goes through.
  CompressResult Compress(std::uint64_t size, const Fill& fill, const Output& output,
                          std::uint64_t room);

 private:
  struct Deflate;
  std::unique_ptr<Deflate> deflate_;  // zlib's state, made when first needed
  std::size_t piece_bytes_;
  std::vector<std::uint8_t> content_;  // a piece each, made when first needed
  std::vector<std::uint8_t> stream_;
};

}  // namespace lodrepack
