/*
 * Reads and writes a MemoryFile's byte vector at an offset, refusing reads past its end and
 * growing it for writes past its end.
 */
#include "base/byte_access.h"

#include <algorithm>

#include "base/fault.h"

namespace lodrepack {

void MemoryFile::ReadAt(std::uint64_t offset, std::span<std::uint8_t> bytes) {
  // Checked without adding offset and length, so a huge offset cannot wrap around.
  if (offset > bytes_.size() || bytes_.size() - offset < bytes.size())
    throw Fault("прочитать файл", name_, "файл короче, чем нужно");
  std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), bytes.size(), bytes.begin());
}

void MemoryFile::WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  const std::uint64_t end = offset + bytes.size();
  // Growth fills with zeros: 4 bytes at offset 20 into 10 bytes leave 24, with bytes 10 to 19
  // zero.
  if (end > bytes_.size()) bytes_.resize(static_cast<std::size_t>(end));
  std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
}

}  // namespace lodrepack
