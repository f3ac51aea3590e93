// zlib's incremental inflate state, for the callers that decode a stream step by step.
#pragma once

#include <zlib.h>

namespace lodrepack {

// zlib's incremental inflate state, ended on every way out.
class ZlibInflate {
 public:
  ZlibInflate();  // throws std::bad_alloc when zlib cannot start
  ~ZlibInflate();
  ZlibInflate(const ZlibInflate&) = delete;
  ZlibInflate& operator=(const ZlibInflate&) = delete;

  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
};

}  // namespace lodrepack
