// What a member holds, taken from its archive a piece at a time, only as far as a caller needs
// it: its bytes as stored, read a piece at a time, or its stream inflated a piece at a time
// through the chunked inflater (stream_inflate.h), which judges it on the way. It holds a piece
// of input and a piece of output (PieceBytes each unless made with a smaller figure, made when
// first needed), whatever the member's size: the way a member too large to be held whole is
// compared with anything.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "archive/archive_layout.h"
#include "archive/memory_budget.h"
#include "archive/stream_inflate.h"

namespace lodrepack {

class MemberPieces {
 public:
  // Fills `into` with the archive's bytes from `offset` on; what it throws goes through.
  using ReadAt = std::function<void(std::uint64_t offset, std::span<std::uint8_t> into)>;

  explicit MemberPieces(std::uint32_t piece_bytes = PieceBytes);

  // Starts on `entry`'s content, its data read through `read_at`: no read is made yet.
  void Start(ReadAt read_at, const IndexEntry& entry);

  // The content's next piece (at most the piece size, valid until the next call); nothing once the
  // content has been given whole, or once the stream has been found not good.
  std::span<const std::uint8_t> Next();
  // Whether the content's next bytes are `bytes`: false where they differ, or where the content
  // ends first.
  bool Matches(std::span<const std::uint8_t> bytes);
  // Whether the content ends where the bytes matched so far end, a stream good to its end.
  bool Ended();

  // Why the member's stream is not good, once Next has given nothing: empty when it is, and for
  // a stored member.
  const std::string& problem() const;

 private:
  ReadAt read_at_;
  std::uint64_t offset_ = 0;  // of the stored bytes not yet read
  std::uint32_t left_ = 0;    // stored bytes not yet read
  bool packed_ = false;
  std::uint32_t piece_bytes_;
  ChunkInflater inflater_;
  std::vector<std::uint8_t> input_;        // one piece as read
  std::span<const std::uint8_t> pending_;  // content given and not yet matched
};

}  // namespace lodrepack
