// Inflating a zlib stream in chunks, through zlib's incremental inflate, and saying why a stream
// is not what it should be.
//
// A member's stream is good when it is one zlib stream that ends exactly at its packed size and
// inflates to exactly the member's size with a valid checksum. Memory stays at one chunk of
// output whatever the sizes say, so a stream that would inflate past its size is stopped as soon
// as it does. Every reader of an archive judges streams here, through the member inflater
// (member_inflate.h), once the whole-stream inflater (whole_inflate.h) has said no or when a
// stream is too big for it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace lodrepack {

class ZlibInflate;

class ChunkInflater {
 public:
  // The most bytes asked of the input, and given to the output, at a time, unless the inflater is
  // made with another figure: a caller that reads a long stream in larger pieces gives its piece
  // size, so that each read is one call and zlib writes a piece at a time.
  static constexpr std::uint32_t ChunkBytes = 1 << 16;

  // Gives exactly the next `length` bytes of the stream (at most the chunk size); what it gives
  // stays valid until it is called again.
  using Input = std::function<std::span<const std::uint8_t>(std::uint32_t length)>;
  // Takes the next bytes inflated; an empty Output lets them go.
  using Output = std::function<void(std::span<const std::uint8_t>)>;

  explicit ChunkInflater(std::uint32_t chunk_bytes = ChunkBytes);
  ~ChunkInflater();
  ChunkInflater(const ChunkInflater&) = delete;
  ChunkInflater& operator=(const ChunkInflater&) = delete;

  // Inflates the stream of `packed_size` bytes that `input` gives into `output`. Returns why it
  // is not good, or an empty string when it is; by then `output` has had all of it. What `input`
  // and `output` throw goes through.
  std::string Inflate(std::uint32_t packed_size, const Input& input, std::uint32_t size,
                      const Output& output);
  // The same for a stream held in memory whole; with no `output`, only checks it.
  std::string Inflate(std::span<const std::uint8_t> stream, std::uint32_t size,
                      const Output& output = {});

  // The same a piece at a time, for a caller that takes the content only as far as it needs:
  // Start, then Next until it gives nothing; problem() then says why the stream is not good, or
  // is empty when it is. A stream given whole must stay in memory until then.
  void Start(std::uint32_t packed_size, Input input, std::uint32_t size);
  void Start(std::span<const std::uint8_t> stream, std::uint32_t size);
  // The next bytes inflated (at most the chunk size, valid until the next call); nothing once the
  // stream has ended or has been found not good.
  std::span<const std::uint8_t> Next();
  const std::string& problem() const { return problem_; }

 private:
  void Feed();
  std::span<const std::uint8_t> End(std::string problem);
  void Finish();

  std::uint32_t chunk_bytes_;
  std::unique_ptr<ZlibInflate> zlib_;  // zlib's state while a stream is being inflated
  Input input_;
  std::uint32_t packed_size_ = 0;
  std::uint32_t input_left_ = 0;  // bytes of the stream not yet asked of the input
  std::uint32_t size_ = 0;
  std::uint32_t output_left_ = 0;  // bytes the stream may still give
  std::string problem_;
  std::vector<std::uint8_t> output_;  // one chunk, made when first needed
};

}  // namespace lodrepack
