// Inflating a zlib stream in one step, when the whole stream is in memory and the room for what
// it gives is exactly the size it should give.
//
// It answers only yes or no, and fast: on Linux through libdeflate, elsewhere through one call of
// zlib's inflate. A no says nothing of why: the member inflater (member_inflate.h) then decodes
// the stream again through zlib's incremental inflate, which stays the judge of every stream this
// answers no for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "archive/memory_budget.h"

namespace lodrepack {

// Streams and sizes up to this many bytes are inflated whole; larger ones go through zlib in
// chunks, so that memory stays small (memory_budget.h).
inline constexpr std::size_t WholeInflateLimit = WholeMemberLimit;

// One decoder's state, kept for many streams; one per thread that inflates.
class WholeInflater {
 public:
  // Throws std::bad_alloc when the state cannot be made; on Windows, where it is zlib's,
  // ZlibStartFailure when zlib refuses to start for another reason (zlib_inflate.h).
  WholeInflater();
  ~WholeInflater();
  WholeInflater(const WholeInflater&) = delete;
  WholeInflater& operator=(const WholeInflater&) = delete;

  // True only when `stream` is one complete zlib stream, every byte of it used, that inflates
  // to exactly output.size() bytes with a valid checksum; output then holds them.
  bool Inflate(std::span<const std::uint8_t> stream, std::span<std::uint8_t> output);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace lodrepack
