// Inflating a zlib stream in chunks, through zlib's incremental inflate, and saying why a stream
// is not what it should be.
//
// A member's stream is good when it is one zlib stream that ends exactly at its packed size and
// inflates to exactly the member's size with a valid checksum. Memory stays at one chunk of
// output whatever the sizes say, so a stream that would inflate past its size is stopped as soon
// as it does. The unpacker and the read-back of the new archive both judge streams here, after
// the whole-stream inflater (whole_inflate.h) has said no or when a stream is too big for it.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace lodrepack {

class ChunkInflater {
 public:
  // The most bytes asked of the input, and given to the output, at a time.
  static constexpr std::uint32_t ChunkBytes = 1 << 16;

  // Gives exactly the next `length` bytes of the stream (at most ChunkBytes); what it gives stays
  // valid until it is called again.
  using Input = std::function<std::span<const std::uint8_t>(std::uint32_t length)>;
  // Takes the next bytes inflated; an empty Output lets them go.
  using Output = std::function<void(std::span<const std::uint8_t>)>;

  // Inflates the stream of `packed_size` bytes that `input` gives into `output`. Returns why it
  // is not good, or an empty string when it is; by then `output` has had all of it. What `input`
  // and `output` throw goes through.
  std::string Inflate(std::uint32_t packed_size, const Input& input, std::uint32_t size,
                      const Output& output);

  // Checks a stream that is in memory whole, letting what it gives go.
  std::string Check(std::span<const std::uint8_t> stream, std::uint32_t size);

 private:
  std::vector<std::uint8_t> output_;  // one chunk, made when first needed
};

}  // namespace lodrepack
