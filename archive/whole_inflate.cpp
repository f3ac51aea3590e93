#include "archive/whole_inflate.h"

#if LODREPACK_WITH_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <new>

namespace lodrepack {

#if LODREPACK_WITH_LIBDEFLATE

struct WholeInflater::State {
  libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
  ~State() { libdeflate_free_decompressor(decompressor); }
};

WholeInflater::WholeInflater() : state_(std::make_unique<State>()) {
  if (state_->decompressor == nullptr) throw std::bad_alloc();
}

bool WholeInflater::Inflate(std::span<const std::uint8_t> stream, std::span<std::uint8_t> output) {
  std::uint8_t empty = 0;  // room for a stream that gives nothing
  std::size_t used = 0, produced = 0;
  const libdeflate_result result = libdeflate_zlib_decompress_ex(
      state_->decompressor, stream.data(), stream.size(), output.empty() ? &empty : output.data(),
      output.size(), &used, &produced);
  return result == LIBDEFLATE_SUCCESS && used == stream.size() && produced == output.size();
}

#else

struct WholeInflater::State {
  ZlibInflate inflate;
};

WholeInflater::WholeInflater() : state_(std::make_unique<State>()) {}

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

#endif

WholeInflater::~WholeInflater() = default;

ZlibInflate::ZlibInflate() {
  if (inflateInit(&stream_) != Z_OK) throw std::bad_alloc();
}

ZlibInflate::~ZlibInflate() { inflateEnd(&stream_); }

}  // namespace lodrepack
