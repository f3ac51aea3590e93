/*
 * Gathers file parts into one block: Add either extends the last range, reading through a small
 * gap, or opens a new one. Read allocates the block once and makes one read per range.
 */
#include "archive/member_batches.h"

namespace lodrepack {

bool BatchBlock::Extends(std::uint64_t offset) const {
  return !ranges_.empty() && offset >= ranges_.back().end() &&
         offset - ranges_.back().end() <= read_through_;
}

std::size_t BatchBlock::Adds(std::uint64_t offset, std::size_t length) const {
  // With the last range ending at 100 and read_through 16, a part at 110 of 20 bytes adds 30; one
  // at 120 adds only 20, in a new range.
  return (Extends(offset) ? offset - ranges_.back().end() : 0) + length;
}

std::size_t BatchBlock::Add(std::uint64_t offset, std::size_t length) {
  const std::size_t adds = Adds(offset, length);
  if (!Extends(offset)) ranges_.push_back({offset, size_, 0});
  Range& range = ranges_.back();
  const std::size_t begin = range.begin + (offset - range.offset);
  range.length += adds;
  size_ += adds;
  return begin;
}

void BatchBlock::Read(const ReadAt& read_at) {
  block_ = ByteBlock::Allocate(size_);
  for (const Range& range : ranges_)
    read_at(range.offset, {block_.bytes.get() + range.begin, range.length});
}

}  // namespace lodrepack
