// Inflating whole through one call of zlib's inflate (the Windows build).
#include "archive/whole_inflate.h"
#include "archive/zlib_inflate.h"

namespace lodrepack {

struct WholeInflater::State {
  ZlibInflate inflate;
};

WholeInflater::WholeInflater() : state_(std::make_unique<State>()) {}

WholeInflater::~WholeInflater() = default;

bool WholeInflater::Inflate(std::span<const std::uint8_t> stream, std::span<std::uint8_t> output) {
  z_stream& z = state_->inflate.stream();
  if (inflateReset(&z) != Z_OK) return false;
  std::uint8_t empty = 0;
  z.next_in = const_cast<std::uint8_t*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = output.empty() ? &empty : output.data();
  z.avail_out = static_cast<uInt>(output.size());
  // With Z_FINISH and room for all of it, zlib keeps no copy of its window.
  const int result = inflate(&z, Z_FINISH);
  return result == Z_STREAM_END && z.avail_in == 0 && z.avail_out == 0;
}

}  // namespace lodrepack
