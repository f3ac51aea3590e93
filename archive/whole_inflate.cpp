#include "archive/whole_inflate.h"

#if LODREPACK_WITH_LIBDEFLATE
#include <libdeflate.h>
#else
#include <zlib.h>
#endif

#include <new>

namespace lodrepack {

#if LODREPACK_WITH_LIBDEFLATE

bool InflateWhole(std::span<const std::uint8_t> stream, std::span<std::uint8_t> output) {
  // One decompressor per thread, made on first use.
  struct Decompressor {
    libdeflate_decompressor* state = libdeflate_alloc_decompressor();
    ~Decompressor() { libdeflate_free_decompressor(state); }
  };
  thread_local Decompressor decompressor;
  if (decompressor.state == nullptr) throw std::bad_alloc();
  std::uint8_t empty = 0;  // room for a stream that gives nothing
  std::size_t used = 0, produced = 0;
  const libdeflate_result result = libdeflate_zlib_decompress_ex(
      decompressor.state, stream.data(), stream.size(), output.empty() ? &empty : output.data(),
      output.size(), &used, &produced);
  return result == LIBDEFLATE_SUCCESS && used == stream.size() && produced == output.size();
}

#else

bool InflateWhole(std::span<const std::uint8_t> stream, std::span<std::uint8_t> output) {
  // One inflater per thread, reset for each stream.
  struct Inflater {
    z_stream state{};
    bool ready = inflateInit(&state) == Z_OK;
    ~Inflater() {
      if (ready) inflateEnd(&state);
    }
  };
  thread_local Inflater inflater;
  if (!inflater.ready) throw std::bad_alloc();
  z_stream& z = inflater.state;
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

}  // namespace lodrepack
