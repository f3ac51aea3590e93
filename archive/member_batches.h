// Members of an archive read and checked in batches, as the read-back of a new archive and the
// test of every stream do: the calling thread gathers members in index order into batches of
// about BatchBytes and reads each batch's bytes into one block, with as few reads as their places
// allow; a member too large to be held whole (memory_budget.h) goes alone in a batch that reads
// nothing, and the worker that checks it reads it a piece at a time; workers check the batches,
// each worker with a room of its own; the calling thread settles them in index order. Memory stays
// bounded whatever the archive's size: at most InFlightBatchBytes of batches read ahead, and one
// room for each worker.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "base/file.h"
#include "base/ordered_pipeline.h"

namespace lodrepack {

// A batch takes members up to this many bytes (or one larger member alone); batches in flight
// stop being read ahead past the second figure, and past the third for each thread.
inline constexpr std::size_t BatchBytes = 1 << 20;
inline constexpr std::size_t InFlightBatchBytes = 16 << 20;
inline constexpr std::size_t BatchesPerThread = 4;

// Parts of one file gathered to be read into one block, each placed in the block after the one
// before. A part that starts where the last range of the file ends, or at most `read_through`
// bytes after it, extends that range (the bytes between are read as well); any other starts a
// range of its own. Each range is one read.
class BatchBlock {
 public:
  explicit BatchBlock(std::uint64_t read_through = 0) : read_through_(read_through) {}

  // The bytes the part at `offset` of `length` bytes would add to the block: its own, and those
  // read through before it.
  std::size_t Adds(std::uint64_t offset, std::size_t length) const;
  // Adds that part; returns where it begins in the block.
  std::size_t Add(std::uint64_t offset, std::size_t length);

  std::size_t size() const { return size_; }

  // Reads every range into the block, one call of read_at(offset, bytes) each.
  using ReadAt = std::function<void(std::uint64_t offset, std::span<std::uint8_t> bytes)>;
  void Read(const ReadAt& read_at);
  // The `length` bytes of the block from `begin`, once it is read.
  std::span<const std::uint8_t> Part(std::size_t begin, std::size_t length) const {
    return {block_.bytes.get() + begin, length};
  }

 private:
  // Bytes of the file read with one read into the block.
  struct Range {
    std::uint64_t offset = 0;  // in the file
    std::size_t begin = 0;     // in the block
    std::size_t length = 0;
    std::uint64_t end() const { return offset + length; }
  };
  // Whether a part at `offset` extends the last range.
  bool Extends(std::uint64_t offset) const;

  std::uint64_t read_through_;
  std::vector<Range> ranges_;
  std::size_t size_ = 0;
  ByteBlock block_;
};

// Runs the batches through the ordered pipeline (base/ordered_pipeline.h) on `threads` workers:
//   fill(Batch&) -> std::optional<std::size_t>  gathers the next batch and reads it, giving the
//                                               bytes it holds; nothing once no member is left
//   check(Batch&, Room&)                        checks a batch on a worker, with that worker's
//                                               room: Room(room_size), made when first needed
//   settle(Batch&) -> bool                      takes each batch in index order; false stops
// Throws the first fault in index order, or what settle throws.
template <typename Batch, typename Room, typename Fill, typename Check, typename Settle>
void RunBatches(unsigned threads, std::size_t room_size, Fill&& fill, Check&& check,
                Settle&& settle) {
  threads = std::max(threads, 1u);
  std::vector<std::optional<Room>> rooms(threads);
  auto produce = [&fill](Batch& batch) -> std::optional<ItemLoad> {
    const std::optional<std::size_t> bytes = fill(batch);
    if (!bytes) return std::nullopt;
    return ItemLoad{.bytes = *bytes, .work = *bytes};
  };
  auto work = [&rooms, &check, room_size](Batch& batch, unsigned worker) {
    if (!rooms[worker]) rooms[worker].emplace(room_size);
    check(batch, *rooms[worker]);
  };
  const PipelineLimits limits = {.bytes = InFlightBatchBytes,
                                 .items = BatchesPerThread * std::size_t{threads}};
  RunOrderedPipeline<Batch>(threads, limits, produce, work, settle);
}

}  // namespace lodrepack
