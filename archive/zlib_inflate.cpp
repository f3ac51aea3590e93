#include "archive/zlib_inflate.h"

#include <new>

namespace lodrepack {

ZlibInflate::ZlibInflate() {
  if (inflateInit(&stream_) != Z_OK) throw std::bad_alloc();
}

ZlibInflate::~ZlibInflate() { inflateEnd(&stream_); }

}  // namespace lodrepack
