/*
 * Starts and ends zlib's incremental inflate state, turning a refusal to start into std::bad_alloc
 * for lack of memory or into ZlibStartFailure carrying zlib's message.
 */
#include "archive/zlib_inflate.h"

#include <new>
#include <string>

namespace lodrepack {

ZlibInflate::ZlibInflate() {
  const int result = inflateInit(&stream_);
  if (result == Z_OK) return;
  if (result == Z_MEM_ERROR) throw std::bad_alloc();
  throw ZlibStartFailure(std::string("zlib не начинает распаковку: ") +
                         (stream_.msg != nullptr ? stream_.msg : zError(result)));
}

ZlibInflate::~ZlibInflate() { inflateEnd(&stream_); }

}  // namespace lodrepack
