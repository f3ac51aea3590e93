/*
 * Wraps zlib's one-shot compress and sizes the output room for it.
 */
#include "run/compressor.h"

#include <zlib.h>

#include <cmath>

namespace lodrepack {

int ZlibCompress(std::uint8_t* dest, unsigned long* dest_length, const std::uint8_t* source,
                 unsigned long source_length) {
  // compress updates the length through its own uLongf, copied back afterwards.
  uLongf length = *dest_length;
  int result = compress(dest, &length, source, source_length);
  *dest_length = length;
  return result;
}

std::size_t CompressBound(std::size_t n) {
  // For 100 bytes: 101 + 12 = 113; for 50: 62.5, which rounds to 62.
  return static_cast<std::size_t>(std::nearbyint(static_cast<double>(n) * 1.01 + 12));
}

}  // namespace lodrepack
