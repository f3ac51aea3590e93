// What both ways of inflating whole share: zlib's incremental inflate state. The whole inflate
// itself is in whole_inflate_libdeflate.cpp (Linux) or whole_inflate_zlib.cpp (Windows).
#include "archive/whole_inflate.h"

#include <new>

namespace lodrepack {

ZlibInflate::ZlibInflate() {
  if (inflateInit(&stream_) != Z_OK) throw std::bad_alloc();
}

ZlibInflate::~ZlibInflate() { inflateEnd(&stream_); }

}  // namespace lodrepack
