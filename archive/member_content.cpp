#include "archive/member_content.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "archive/stream_inflate.h"

namespace lodrepack {
namespace {

// Thrown through the inflater once the comparison is decided, so that it stops there.
struct Decided {
  bool same;
};

// Compares what it is given, in order, with the file's bytes.
class FileComparison {
 public:
  FileComparison(File& file, std::uint64_t size) : file_(file), left_(size) {}

  // Takes the member's next bytes; throws Decided once the whole file has been compared, or at
  // the first difference.
  void Take(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
      if (left_ == 0) throw Decided{true};
      const std::size_t length =
          static_cast<std::size_t>(std::min<std::uint64_t>({bytes.size(), left_, chunk_.size()}));
      file_.Read({chunk_.data(), length});
      if (std::memcmp(chunk_.data(), bytes.data(), length) != 0) throw Decided{false};
      left_ -= length;
      bytes = bytes.subspan(length);
    }
    if (left_ == 0) throw Decided{true};
  }

 private:
  File& file_;
  std::uint64_t left_;
  std::vector<std::uint8_t> chunk_ = std::vector<std::uint8_t>(ChunkInflater::ChunkBytes);
};

bool Compare(File& archive, const IndexEntry& entry, File& file, std::uint64_t size) {
  FileComparison comparison(file, size);
  std::vector<std::uint8_t> input(ChunkInflater::ChunkBytes);
  try {
    comparison.Take({});  // an empty file is the start of anything
    archive.Seek(entry.data_offset);
    if (entry.packed_size == 0) {
      for (std::uint32_t left = entry.size; left > 0;) {
        const std::uint32_t length = std::min<std::uint32_t>(left, ChunkInflater::ChunkBytes);
        archive.Read({input.data(), length});
        comparison.Take({input.data(), length});
        left -= length;
      }
      return false;  // the file is longer than the member
    }
    ChunkInflater inflater;
    const ChunkInflater::Input read = [&](std::uint32_t length) {
      archive.Read({input.data(), length});
      return std::span<const std::uint8_t>(input.data(), length);
    };
    inflater.Inflate(entry.packed_size, read, entry.size,
                     [&](std::span<const std::uint8_t> bytes) { comparison.Take(bytes); });
    return false;  // longer than the member, or a stream that went wrong before the file's end
  } catch (const Decided& decided) {
    return decided.same;
  }
}

}  // namespace

bool HoldsMemberBytes(File& archive, const IndexEntry& entry, const std::filesystem::path& file) {
  if (WhatStands(file) != Standing::PlainFile) return false;
  File opened = File::OpenRead(file);
  const std::uint64_t size = opened.Size();
  if (size > entry.size) return false;
  return Compare(archive, entry, opened, size);
}

}  // namespace lodrepack
