#include "archive/stream_check.h"

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include "archive/member_batches.h"
#include "archive/member_inflate.h"
#include "base/shared_file.h"
#include "base/worker_pool.h"

namespace lodrepack {
namespace {

// Bytes between two streams (stored members, as a rule) that are read through rather than
// costing a read of their own: a read costs about what copying a few KiB does. A longer stored
// member is not read at all.
constexpr std::uint64_t ReadThroughBytes = 4 << 10;

// Why a stream too long to be read whole is not good: it is read from the file a chunk at a
// time as the inflater asks for it.
std::string LongStreamProblem(SharedFile& file, const IndexEntry& entry, MemberInflater& inflater) {
  std::uint64_t at = entry.data_offset;
  const MemberInflater::Read read = [&file, &at](std::span<std::uint8_t> into) {
    file.ReadAt(at, into);
    at += into.size();
  };
  return inflater.Inflate(entry.packed_size, read, entry.size, {});
}

// Members in index order whose streams are read in one block and tested together; or one
// stream too long to read whole, which its worker reads in chunks. Stored members among them
// only count towards the progress.
class StreamBatch {
 public:
  // Takes the stream of member k unless the batch is full; false when it is.
  bool Add(std::size_t k, const IndexEntry& entry) {
    const std::size_t adds = block_.Adds(entry.data_offset, entry.packed_size);
    if (!streams_.empty() && block_.size() + adds > BatchBytes) return false;
    streams_.push_back(
        {k, block_.Add(entry.data_offset, entry.packed_size), entry.packed_size, entry.size});
    return true;
  }

  // Takes member k's stream, too long to be read whole, as the batch's only one.
  void AddLong(std::size_t k) { long_stream_ = k; }
  // Counts member data that needs no reading.
  void Count(std::uint64_t bytes) { data_bytes_ += bytes; }

  bool empty() const { return streams_.empty() && !long_stream_; }
  std::size_t block_bytes() const { return block_.size(); }
  std::uint64_t data_bytes() const { return data_bytes_; }
  const std::vector<BadMember>& bad() const { return bad_; }

  void Read(SharedFile& file) {
    block_.Read([&file](std::uint64_t offset, std::span<std::uint8_t> bytes) {
      file.ReadAt(offset, bytes);
    });
  }

  void Test(SharedFile& file, const std::vector<IndexEntry>& entries, MemberInflater& inflater) {
    if (long_stream_)
      Report(*long_stream_, LongStreamProblem(file, entries[*long_stream_], inflater));
    for (const Stream& stream : streams_)
      Report(stream.entry,
             inflater.Inflate(block_.Part(stream.begin, stream.length), stream.size, {}));
  }

 private:
  struct Stream {
    std::size_t entry = 0;  // its place in the index
    std::size_t begin = 0;  // in the block
    std::uint32_t length = 0;
    std::uint32_t size = 0;
  };

  void Report(std::size_t entry, std::string problem) {
    if (!problem.empty()) bad_.push_back({entry, std::move(problem)});
  }

  std::vector<Stream> streams_;
  BatchBlock block_{ReadThroughBytes};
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

  std::size_t k = 0;
  auto fill = [&](StreamBatch& batch) -> std::optional<std::size_t> {
    const std::size_t first = k;
    FillBatch(batch, entries, k);
    if (k == first) return std::nullopt;
    batch.Read(file);
    return batch.block_bytes();
  };
  auto test = [&](StreamBatch& batch, MemberInflater& inflater) {
    batch.Test(file, entries, inflater);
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
  RunBatches<StreamBatch, MemberInflater>(threads, LargestWholeMember(entries), fill, test, settle);
  return bad_count;
}

}  // namespace lodrepack
