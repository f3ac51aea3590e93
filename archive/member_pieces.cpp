/*
 * Gives a member's content a piece at a time, after Start. Stored bytes are read straight through
 * read_at_ into input_. A packed stream goes through the chunked inflater, whose input reads into
 * the same input_. Matches consumes pieces against a caller's bytes and keeps the unmatched rest
 * of a piece in pending_, which Next hands out first.
 */
#include "archive/member_pieces.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace lodrepack {

MemberPieces::MemberPieces(std::uint32_t piece_bytes)
    : piece_bytes_(piece_bytes), inflater_(piece_bytes) {}

void MemberPieces::Start(ReadAt read_at, const IndexEntry& entry) {
  read_at_ = std::move(read_at);
  offset_ = entry.data_offset;
  // A packed size of 0 marks a stored member.
  packed_ = entry.packed_size != 0;
  pending_ = {};
  input_.resize(piece_bytes_);
  if (!packed_) {
    left_ = entry.size;
    return;
  }
  // left_ counts only stored bytes; a packed member's progress is the inflater's.
  left_ = 0;
  ChunkInflater::Input input =
      [this, at = std::uint64_t{entry.data_offset}](std::uint32_t length) mutable {
        const std::span<std::uint8_t> piece(input_.data(), length);
        read_at_(at, piece);
        at += length;
        return std::span<const std::uint8_t>(piece);
      };
  inflater_.Start(entry.packed_size, std::move(input), entry.size);
}

std::span<const std::uint8_t> MemberPieces::Next() {
  if (!pending_.empty()) return std::exchange(pending_, {});
  if (packed_) return inflater_.Next();
  const std::uint32_t length = std::min(left_, piece_bytes_);
  if (length == 0) return {};
  const std::span<std::uint8_t> piece(input_.data(), length);
  read_at_(offset_, piece);
  offset_ += length;
  left_ -= length;
  return piece;
}

bool MemberPieces::Matches(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    if (pending_.empty()) {
      pending_ = Next();
      if (pending_.empty()) return false;  // the content ends before the bytes do
    }
    // With 10 bytes to match and a 4-byte piece pending, 4 are compared, 6 remain, and the next
    // piece is fetched.
    const std::size_t length = std::min(bytes.size(), pending_.size());
    if (std::memcmp(bytes.data(), pending_.data(), length) != 0) return false;
    bytes = bytes.subspan(length);
    pending_ = pending_.subspan(length);
  }
  return true;
}

const std::string& MemberPieces::problem() const {
  static const std::string none;
  return packed_ ? inflater_.problem() : none;
}

// A packed stream cut short also makes Next give nothing, so the problem check tells that apart
// from a good end. If content remains, this takes a piece.
bool MemberPieces::Ended() { return pending_.empty() && Next().empty() && problem().empty(); }

}  // namespace lodrepack
