/*
 * Inflates a member's stream whole into a reusable room when both the packed stream and its
 * content fit, and through the chunked inflater otherwise. A whole inflate that fails falls back
 * to the chunks, which inflate the stream again from its start and give the reason. The overload
 * taking `read` reads a fitting stream whole into stream_ and hands it to the span overload, so
 * both paths share one decision.
 */
#include "archive/member_inflate.h"

#include <algorithm>

namespace lodrepack {

// Capping the room keeps Fits from accepting content larger than what content_ can be made to
// hold.
MemberInflater::MemberInflater(std::size_t room) : room_(std::min(room, WholeInflateLimit)) {}

bool MemberInflater::Fits(std::size_t packed_size, std::uint32_t size) const {
  return size <= room_ && packed_size <= WholeInflateLimit;
}

std::string MemberInflater::Inflate(std::span<const std::uint8_t> stream, std::uint32_t size,
                                    const Output& output) {
  if (Fits(stream.size(), size)) {
    // whole_ and content_ are made together on the first fitting stream; content_ holds room_
    // bytes, so any size that passed Fits lies inside it.
    if (!whole_) {
      content_ = ByteBlock::Allocate(room_);
      whole_.emplace();
    }
    const std::span<std::uint8_t> content(content_.bytes.get(), size);
    // On failure `output` has not been called, so the chunked inflate below can start the content
    // from its first byte.
    if (whole_->Inflate(stream, content)) {
      if (output) output(content);
      return {};
    }
  }
  return chunks_.Inflate(stream, size, output);
}

std::string MemberInflater::Inflate(std::uint32_t packed_size, const Read& read, std::uint32_t size,
                                    const Output& output) {
  if (Fits(packed_size, size)) {
    // Fits has already bounded packed_size by WholeInflateLimit, so this block always holds the
    // stream.
    if (stream_.bytes == nullptr) stream_ = ByteBlock::Allocate(WholeInflateLimit);
    const std::span<std::uint8_t> stream(stream_.bytes.get(), packed_size);
    read(stream);
    return Inflate(stream, size, output);
  }
  chunk_.resize(ChunkInflater::ChunkBytes);
  // Each chunk the inflater asks for is read into chunk_ at the length it names, and the returned
  // span stays valid only until the next request.
  const ChunkInflater::Input input = [this, &read](std::uint32_t length) {
    const std::span<std::uint8_t> chunk(chunk_.data(), length);
    read(chunk);
    return std::span<const std::uint8_t>(chunk);
  };
  return chunks_.Inflate(packed_size, input, size, output);
}

}  // namespace lodrepack
