// Inflating a member's stream, the one way every reader of an archive does it (the unpacker, the
// read-back of the new archive, the test of every stream): whole, in one step (whole_inflate.h),
// where the stream and what it gives fit; in chunks through zlib's incremental inflate
// (stream_inflate.h) where they do not, and whenever the whole inflate says no, so that zlib
// judges the stream and says why it is not good.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archive/stream_inflate.h"
#include "archive/whole_inflate.h"
#include "base/file.h"

namespace lodrepack {

class MemberInflater {
 public:
  using Output = ChunkInflater::Output;
  // Fills `into` with the stream's next into.size() bytes.
  using Read = std::function<void(std::span<std::uint8_t> into)>;

  // `room`: the largest content inflated whole (WholeInflateLimit at most); a member larger than
  // that goes through the chunks. The room is made when first needed, and its pages are taken
  // only as they are used.
  explicit MemberInflater(std::size_t room = WholeInflateLimit);

  // Inflates `stream`, held in memory whole, which must inflate to exactly `size` bytes. Returns
  // why it is not good, or an empty text when it is; `output` has had the content by then, in
  // one piece when it was inflated whole, else chunk by chunk (for a stream that is not good,
  // whatever came before the fault). What `output` throws goes through.
  std::string Inflate(std::span<const std::uint8_t> stream, std::uint32_t size,
                      const Output& output);
  // The same for a stream of `packed_size` bytes that `read` gives in order: one that fits is
  // read whole, with one call, into a room of WholeInflateLimit bytes made when first needed (and
  // judged from there if the whole inflate says no); a longer one a chunk at a time. What `read`
  // throws goes through.
  std::string Inflate(std::uint32_t packed_size, const Read& read, std::uint32_t size,
                      const Output& output);

 private:
  bool Fits(std::size_t packed_size, std::uint32_t size) const;

  std::size_t room_;
  std::optional<WholeInflater> whole_;  // made with content_, when first needed
  ByteBlock content_;                   // what a stream inflated whole gives
  ByteBlock stream_;                    // a stream read whole
  ChunkInflater chunks_;
  std::vector<std::uint8_t> chunk_;  // what a long stream is read through
};

}  // namespace lodrepack
