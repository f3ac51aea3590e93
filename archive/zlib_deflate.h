// Compressing a member into one zlib stream: zlib's one-shot compress, or another compressor in
// its place for the tests that make compression fail; the room it is given; and what its answer
// means.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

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

}  // namespace lodrepack
