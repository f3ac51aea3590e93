// zlib's incremental inflate state, for the callers that decode a stream step by step.
#pragma once

#include <zlib.h>

#include <stdexcept>

namespace lodrepack {

// zlib refusing to start an inflate for a reason other than memory (a zlib library of another
// version than the one this program was built with, as a rule). what() gives zlib's reason.
class ZlibStartFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// zlib's incremental inflate state, ended on every way out.
class ZlibInflate {
 public:
  // Throws std::bad_alloc when zlib has no memory to start, ZlibStartFailure when it refuses for
  // any other reason.
  ZlibInflate();
  ~ZlibInflate();
  ZlibInflate(const ZlibInflate&) = delete;
  ZlibInflate& operator=(const ZlibInflate&) = delete;

  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
};

}  // namespace lodrepack
