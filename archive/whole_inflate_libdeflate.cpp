// Inflating whole through libdeflate, where Debian ships it (the Linux build).
#include <libdeflate.h>

#include <new>

#include "archive/whole_inflate.h"

namespace lodrepack {

struct WholeInflater::State {
  libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
  ~State() { libdeflate_free_decompressor(decompressor); }
};

WholeInflater::WholeInflater() : state_(std::make_unique<State>()) {
  if (state_->decompressor == nullptr) throw std::bad_alloc();
}

WholeInflater::~WholeInflater() = default;

bool WholeInflater::Inflate(std::span<const std::uint8_t> stream, std::span<std::uint8_t> output) {
  std::uint8_t empty = 0;  // room for a stream that gives nothing
  std::size_t used = 0, produced = 0;
  const libdeflate_result result = libdeflate_zlib_decompress_ex(
      state_->decompressor, stream.data(), stream.size(), output.empty() ? &empty : output.data(),
      output.size(), &used, &produced);
  return result == LIBDEFLATE_SUCCESS && used == stream.size() && produced == output.size();
}

}  // namespace lodrepack
