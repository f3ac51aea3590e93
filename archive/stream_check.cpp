#include "archive/stream_check.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "archive/stream_inflate.h"
#include "archive/whole_inflate.h"
#include "base/ordered_pipeline.h"
#include "base/worker_pool.h"

namespace lodrepack {
namespace {

using Bytes = std::span<const std::uint8_t>;

// A batch takes streams up to this many bytes, read in one block (or one larger stream alone);
// batches in flight stop being read ahead past the second figure, and past four for each thread.
constexpr std::size_t BatchBytes = 1 << 20;
constexpr std::size_t InFlightBytes = 16 << 20;
constexpr std::size_t BatchesPerThread = 4;
// Bytes between two streams (stored members, as a rule) that are read through rather than
// costing a read of their own: a read costs about what copying a few KiB does. A longer stored
// member is not read at all.
constexpr std::uint64_t ReadThroughBytes = 4 << 10;

// The archive, read from the calling thread and from workers that read a long stream in chunks,
// one read at a time.
class SharedFile {
 public:
  explicit SharedFile(File& file) : file_(file) {}

  void ReadAt(std::uint64_t offset, std::span<std::uint8_t> bytes) {
    const std::lock_guard lock(mutex_);
    file_.ReadAt(offset, bytes);
  }

 private:
  File& file_;
  std::mutex mutex_;
};

// What one worker inflates with, made when the worker first needs it: the inflaters, a chunk to
// read a long stream through, and room for a member inflated whole (its pages are taken only as
// they are used).
struct WorkerRoom {
  explicit WorkerRoom(std::size_t room) : content(ByteBlock::Allocate(room)) {}
  WholeInflater whole;
  ChunkInflater chunks;
  std::vector<std::uint8_t> chunk = std::vector<std::uint8_t>(ChunkInflater::ChunkBytes);
  ByteBlock content;
};

// Why a stream held in memory is not good, or an empty text when it is. The whole inflate
// answers most streams; one it turns down, or one too large for it, goes to the chunked
// inflater, which judges it and says why.
std::string StreamProblem(Bytes stream, std::uint32_t size, WorkerRoom& room) {
  if (size <= WholeInflateLimit && room.whole.Inflate(stream, {room.content.bytes.get(), size}))
    return {};
  return room.chunks.Check(stream, size);
}

// Why a stream too long to be read whole is not good: it is read from the file a chunk at a
// time as the chunked inflater asks for it.
std::string LongStreamProblem(SharedFile& file, const IndexEntry& entry, WorkerRoom& room) {
  std::uint64_t at = entry.data_offset;
  const ChunkInflater::Input input = [&file, &at, &room](std::uint32_t length) {
    const std::span<std::uint8_t> chunk(room.chunk.data(), length);
    file.ReadAt(at, chunk);
    at += length;
    return Bytes(chunk);
  };
  return room.chunks.Inflate(entry.packed_size, input, entry.size, {});
}

// Members in index order whose streams are read in one block and tested together; or one
// stream too long to read whole, which its worker reads in chunks. Stored members among them
// only count towards the progress.
class StreamBatch {
 public:
  // Takes the stream of member k unless the batch is full; false when it is.
  bool Add(std::size_t k, const IndexEntry& entry) {
    const std::uint64_t offset = entry.data_offset;
    const std::uint32_t length = entry.packed_size;
    // A stream that starts a little after the last range ends extends it; any other starts a
    // range of its own.
    const bool extends = !ranges_.empty() && offset >= ranges_.back().end() &&
                         offset - ranges_.back().end() <= ReadThroughBytes;
    const std::size_t adds = (extends ? offset - ranges_.back().end() : 0) + length;
    if (!streams_.empty() && length_ + adds > BatchBytes) return false;
    if (!extends) ranges_.push_back({offset, length_, 0});
    Range& range = ranges_.back();
    streams_.push_back({k, range.begin + (offset - range.offset), length, entry.size});
    range.length += adds;
    length_ += adds;
    return true;
  }

  // Takes member k's stream, too long to be read whole, as the batch's only one.
  void AddLong(std::size_t k) { long_stream_ = k; }
  // Counts member data that needs no reading.
  void Count(std::uint64_t bytes) { data_bytes_ += bytes; }

  bool empty() const { return streams_.empty() && !long_stream_; }
  std::size_t block_bytes() const { return length_; }
  std::uint64_t data_bytes() const { return data_bytes_; }
  const std::vector<BadMember>& bad() const { return bad_; }

  void Read(SharedFile& file) {
    block_ = ByteBlock::Allocate(length_);
    for (const Range& range : ranges_)
      file.ReadAt(range.offset, {block_.bytes.get() + range.begin, range.length});
  }

  void Test(SharedFile& file, const std::vector<IndexEntry>& entries, WorkerRoom& room) {
    if (long_stream_) Report(*long_stream_, LongStreamProblem(file, entries[*long_stream_], room));
    for (const Stream& stream : streams_)
      Report(stream.entry,
             StreamProblem({block_.bytes.get() + stream.begin, stream.length}, stream.size, room));
  }

 private:
  struct Stream {
    std::size_t entry = 0;  // its place in the index
    std::size_t begin = 0;  // in the block
    std::uint32_t length = 0;
    std::uint32_t size = 0;
  };
  // Bytes of the archive read with one read into the block.
  struct Range {
    std::uint64_t offset = 0;  // in the archive
    std::size_t begin = 0;     // in the block
    std::size_t length = 0;
    std::uint64_t end() const { return offset + length; }
  };

  void Report(std::size_t entry, std::string problem) {
    if (!problem.empty()) bad_.push_back({entry, std::move(problem)});
  }

  std::vector<Stream> streams_;
  std::vector<Range> ranges_;
  std::size_t length_ = 0;
  ByteBlock block_;
  std::optional<std::size_t> long_stream_;
  std::uint64_t data_bytes_ = 0;
  std::vector<BadMember> bad_;
};

// Whether a stream is read in chunks by its worker rather than whole into a batch.
bool IsLong(const IndexEntry& entry) { return entry.packed_size > WholeInflateLimit; }

// The largest member a worker inflates whole: the room each worker keeps.
std::uint32_t LargestWholeMember(const std::vector<IndexEntry>& entries) {
  std::uint32_t largest = 0;
  for (const IndexEntry& entry : entries)
    if (entry.packed_size != 0 && !IsLong(entry) && entry.size <= WholeInflateLimit)
      largest = std::max(largest, entry.size);
  return largest;
}

// Gathers the members from `k` on into the batch, in index order: stored members are only
// counted, a long stream takes a batch of its own, the others go in while the batch has room.
// Leaves `k` at the first member not taken.
void FillBatch(StreamBatch& batch, const std::vector<IndexEntry>& entries, std::size_t& k) {
  for (; k < entries.size(); ++k) {
    const IndexEntry& entry = entries[k];
    if (entry.packed_size == 0) {
      batch.Count(entry.size);
      continue;
    }
    if (IsLong(entry)) {
      if (!batch.empty()) return;
      batch.AddLong(k);
      batch.Count(entry.packed_size);
      ++k;
      return;
    }
    if (!batch.Add(k, entry)) return;
    batch.Count(entry.packed_size);
  }
}

}  // namespace

std::size_t TestStreams(File& archive, const ArchiveIndex& index, unsigned threads,
                        const std::function<void(const BadMember&)>& bad,
                        const std::function<void(std::uint64_t bytes_done)>& progress) {
  const std::vector<IndexEntry>& entries = index.entries;
  if (threads == 0) threads = DefaultThreads();
  SharedFile file(archive);

  const std::uint32_t largest = LargestWholeMember(entries);

  // Members are gathered into batches in index order, each read with as few reads as the
  // streams' places allow, tested on the workers, and settled in order.
  std::size_t k = 0;
  auto read = [&](StreamBatch& batch) -> std::optional<ItemLoad> {
    const std::size_t first = k;
    FillBatch(batch, entries, k);
    if (k == first) return std::nullopt;
    batch.Read(file);
    const std::size_t bytes = batch.block_bytes();
    return ItemLoad{.bytes = bytes, .work = bytes};
  };
  std::vector<std::optional<WorkerRoom>> rooms(threads);
  auto test = [&](StreamBatch& batch, unsigned worker) {
    if (!rooms[worker]) rooms[worker].emplace(largest);
    batch.Test(file, entries, *rooms[worker]);
  };
  std::size_t bad_count = 0;
  std::uint64_t done = 0;
  auto settle = [&](StreamBatch& batch) {
    for (const BadMember& member : batch.bad()) {
      ++bad_count;
      if (bad) bad(member);
    }
    done += batch.data_bytes();
    if (progress) progress(done);
    return true;
  };
  const PipelineLimits limits = {.bytes = InFlightBytes,
                                 .items = BatchesPerThread * std::size_t{threads}};
  RunOrderedPipeline<StreamBatch>(threads, limits, read, test, settle);
  return bad_count;
}

}  // namespace lodrepack
