// How a run compresses a member: zlib's one-shot compress by default, another for the tests
// that make compression fail, and the room it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace lodrepack {

// zlib's one-shot compress: (dest, dest_length in/out, source, source_length) -> zlib result.
using Compressor = std::function<int(std::uint8_t* dest, unsigned long* dest_length,
                                     const std::uint8_t* source, unsigned long source_length)>;
int ZlibCompress(std::uint8_t* dest, unsigned long* dest_length, const std::uint8_t* source,
                 unsigned long source_length);

// The output room given to compress for n bytes: n × 1.01 + 12, rounded half to even.
std::size_t CompressBound(std::size_t n);

}  // namespace lodrepack
