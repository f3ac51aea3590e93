#include "run/read_back.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <zlib.h>

#include "archive/archive_check.h"
#include "archive/archive_writer.h"
#include "archive/member_names.h"
#include "archive/stream_inflate.h"
#include "archive/whole_inflate.h"
#include "archive/zlib_inflate.h"
#include "base/fault.h"
#include "base/ordered_pipeline.h"
#include "base/plural.h"
#include "run/progress_meter.h"

namespace lodrepack {
namespace {

constexpr const char* VerifyOperation = "проверить новый архив";
constexpr const char* Differs = "не совпадает с элементом исходного архива";

using Bytes = std::span<const std::uint8_t>;

bool SameBytes(Bytes a, Bytes b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

// What a source member holds, compared piece by piece with what the new archive holds: its bytes
// as stored, or its stream inflated only as far as the comparison has come, so that memory stays
// at one chunk whatever the member's size.
class SourceContent {
 public:
  SourceContent(Bytes data, bool packed) : data_(data), packed_(packed) {
    if (!packed_) return;
    inflater_.emplace();
    buffer_.resize(ChunkInflater::ChunkBytes);
    z_stream& stream = inflater_->stream();
    stream.next_in = const_cast<std::uint8_t*>(data_.data());
    stream.avail_in = static_cast<uInt>(data_.size());
  }

  // Whether the content's next piece.size() bytes are `piece`.
  bool Next(Bytes piece) {
    while (!piece.empty()) {
      if (pending_.empty() && !Refill()) return false;
      const std::size_t length = std::min(piece.size(), pending_.size());
      if (std::memcmp(piece.data(), pending_.data(), length) != 0) return false;
      piece = piece.subspan(length);
      pending_ = pending_.subspan(length);
    }
    return true;
  }

  // Whether the content ends here; a stream must end here too, with a valid checksum.
  bool Ended() { return pending_.empty() && !Refill() && ended_; }

 private:
  // Makes the next bytes of the content pending; false when there are none.
  bool Refill() {
    if (!packed_) {
      pending_ = data_.subspan(taken_);
      taken_ = data_.size();
      ended_ = true;
      return !pending_.empty();
    }
    z_stream& stream = inflater_->stream();
    while (!ended_) {
      stream.next_out = buffer_.data();
      stream.avail_out = static_cast<uInt>(buffer_.size());
      const int result = inflate(&stream, Z_NO_FLUSH);
      if (result != Z_OK && result != Z_STREAM_END) return false;  // damaged: it differs
      ended_ = result == Z_STREAM_END;
      const std::size_t produced = buffer_.size() - stream.avail_out;
      if (produced > 0) {
        pending_ = Bytes(buffer_.data(), produced);
        return true;
      }
    }
    return false;
  }

  Bytes data_;
  bool packed_;
  std::optional<ZlibInflate> inflater_;
  std::vector<std::uint8_t> buffer_;
  Bytes pending_;
  std::size_t taken_ = 0;
  bool ended_ = false;
};

// What one worker inflates with, made once for the worker when first needed: the inflaters, and
// room for a new member and a source member inflated whole (their pages are taken only as they
// are used).
struct WorkerRoom {
  explicit WorkerRoom(std::size_t largest)
      : content(ByteBlock::Allocate(largest)), source_content(ByteBlock::Allocate(largest)) {}
  WholeInflater whole;
  ChunkInflater chunks;
  ByteBlock content;
  ByteBlock source_content;
};

// One member as a batch holds it: its data in the new archive and in the source.
struct MemberData {
  std::size_t entry = 0;  // its place in the index
  std::uint32_t size = 0;
  std::size_t begin = 0;  // in the batch's block of the new archive
  std::uint32_t length = 0;
  bool packed = false;
  std::size_t source_begin = 0;  // in the batch's block of the source
  std::uint32_t source_length = 0;
  bool source_packed = false;
};

bool Fits(std::uint32_t size, std::uint32_t length) {
  return size <= WholeInflateLimit && length <= WholeInflateLimit;
}

// Whether the source member holds `content`, which is the member's whole size.
bool SourceHolds(Bytes source, bool source_packed, Bytes content, WorkerRoom& room) {
  if (!source_packed) return SameBytes(source, content);
  const auto size = static_cast<std::uint32_t>(content.size());
  if (Fits(size, static_cast<std::uint32_t>(source.size())) &&
      room.whole.Inflate(source, {room.source_content.bytes.get(), size}))
    return std::memcmp(room.source_content.bytes.get(), content.data(), size) == 0;
  SourceContent reader(source, true);
  return reader.Next(content) && reader.Ended();
}

// Why the member is not what it must be, or an empty text when it is. A stream of the new
// archive is judged first, on its own; then what it holds against the source.
std::string CheckMember(Bytes data, Bytes source, const MemberData& member, WorkerRoom& room) {
  // The same stream, or the same stored bytes, as the source's: nothing to compare once the
  // stream is known to be good.
  const bool same = member.packed == member.source_packed && SameBytes(data, source);
  if (!member.packed) {
    if (same) return {};
    SourceContent reader(source, member.source_packed);
    return reader.Next(data) && reader.Ended() ? std::string() : Differs;
  }
  if (Fits(member.size, member.length)) {
    const std::span<std::uint8_t> content(room.content.bytes.get(), member.size);
    if (room.whole.Inflate(data, content))
      return same || SourceHolds(source, member.source_packed, content, room) ? std::string()
                                                                              : Differs;
  }
  // Too large to inflate whole, or turned down: the chunked inflater judges the stream and says
  // why, and each chunk it gives is compared as it comes.
  std::optional<SourceContent> reader;
  if (!same) reader.emplace(source, member.source_packed);
  bool differs = false;
  std::size_t given = 0;
  const ChunkInflater::Input input = [&data, &given](std::uint32_t length) {
    const Bytes chunk = data.subspan(given, length);
    given += length;
    return chunk;
  };
  const ChunkInflater::Output output = [&](Bytes piece) {
    if (reader && !differs && !reader->Next(piece)) differs = true;
  };
  std::string problem = room.chunks.Inflate(member.length, input, member.size, output);
  if (!problem.empty()) return problem;
  return reader && (differs || !reader->Ended()) ? Differs : "";
}

// Members next to one another in the new archive, read back in one block with their source
// members, and checked together.
struct MemberBatch {
  struct SourceRange {
    std::uint64_t offset = 0;  // in the source archive
    std::size_t begin = 0;     // in source_block
    std::size_t length = 0;
  };
  std::uint64_t offset = 0;  // where the block starts in the new archive
  std::size_t length = 0;
  std::vector<MemberData> members;
  std::vector<SourceRange> source_ranges;  // members next to one another in the source share one
  std::size_t source_length = 0;
  ByteBlock block;
  ByteBlock source_block;
  std::optional<std::size_t> failed;  // the first of its members that is not as it must be
  std::string problem;                // and why

  void Add(std::size_t k, const IndexEntry& entry, const IndexEntry& source) {
    if (members.empty()) offset = entry.data_offset;
    const std::uint32_t source_length_of = StoredLength(source);
    members.push_back({k, entry.size, length, StoredLength(entry), entry.packed_size != 0,
                       source_length, source_length_of, source.packed_size != 0});
    length += StoredLength(entry);
    if (source_ranges.empty() ||
        source_ranges.back().offset + source_ranges.back().length != source.data_offset)
      source_ranges.push_back({source.data_offset, source_length, 0});
    source_ranges.back().length += source_length_of;
    source_length += source_length_of;
  }

  void Read(File& archive, File& source) {
    block = ByteBlock::Allocate(length);
    archive.ReadAt(offset, {block.bytes.get(), length});
    source_block = ByteBlock::Allocate(source_length);
    for (const SourceRange& range : source_ranges)
      source.ReadAt(range.offset, {source_block.bytes.get() + range.begin, range.length});
  }

  void Check(WorkerRoom& room) {
    for (const MemberData& member : members) {
      problem = CheckMember({block.bytes.get() + member.begin, member.length},
                            {source_block.bytes.get() + member.source_begin, member.source_length},
                            member, room);
      if (!problem.empty()) {
        failed = member.entry;
        return;
      }
    }
  }
};

// A batch takes members up to this many bytes, new and source together (or one larger member);
// batches in flight stop being read ahead past the second figure, and past four for each thread.
constexpr std::size_t BatchBytes = 1 << 20;
constexpr std::size_t VerifyInFlightBytes = 16 << 20;
constexpr std::size_t VerifyBatchesPerThread = 4;

// The new archive: the one left open, or opened by name.
File& OpenedArchive(const IndexInput& input, File& opened) {
  if (input.open != nullptr) return *input.open;
  opened = File::OpenRead(input.output);
  return opened;
}

}  // namespace

namespace {

// The new archive's index, whole: what any archive must be (ReadArchiveIndex), then what this one
// must be: the source's header, its members' names and sizes, the data laid out as the run lays
// it out and nothing after it.
ArchiveIndex CheckNewIndex(File& archive, const IndexInput& input, const SourceArchive& source,
                           const Refusal& refuse) {
  ArchiveIndex index = ReadArchiveIndex(archive, EveryIndexCheck, VerifyOperation);
  const std::vector<IndexEntry>& entries = index.entries;
  if (index.file_size < DataAreaStart) refuse("файл короче области данных");
  if (index.header.bytes != input.header.bytes) refuse("заголовок не совпадает с исходным");
  if (entries.size() != source.entries.size())
    refuse("в нём " + Counted(entries.size(), nouns::Members) + ", а в исходном архиве " +
           std::to_string(source.entries.size()));
  // Where the run puts each member's data: compared entry by entry as the index is checked.
  NewArchiveOffsets data_offsets(input.output);
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const IndexEntry& original = source.entries[k];
    if (StoredName(entries[k].name) != LowerName(StoredName(original.name)))
      refuse(MemberLabel(k, entries[k]) + ": имя не совпадает с исходным «" +
             DisplayMemberName(StoredName(original.name)) + "»");
    if (entries[k].size != original.size)
      refuse(MemberLabel(k, entries[k]) + ": размер " + Counted(entries[k].size, nouns::Bytes) +
             ", а в исходном архиве " + std::to_string(original.size));
    if (entries[k].data_offset != data_offsets.end())
      refuse(MemberLabel(k, entries[k]) + ": смещение данных не то");
    data_offsets.Next(StoredLength(entries[k]));
  }
  if (data_offsets.end() != index.file_size)
    refuse("после данных последнего элемента есть лишние байты");
  return index;
}

// The members: gathered into batches of neighbours and read in index order with their source
// members, checked on the workers, and the first that fails, in index order, is the one
// reported.
void CheckMembers(File& archive, const ArchiveIndex& index, const SourceArchive& source,
                  const StageControls& controls, const Refusal& refuse) {
  const std::vector<IndexEntry>& entries = index.entries;
  std::uint32_t largest = 0;
  for (const IndexEntry& entry : entries) largest = std::max(largest, entry.size);
  if (controls.progress != nullptr)
    controls.progress->Start(RunStep::Checking, index.file_size - DataAreaStart);

  std::size_t k = 0;
  auto read = [&](MemberBatch& batch) -> std::optional<ItemLoad> {
    for (; k < entries.size(); ++k) {
      const std::size_t adds = StoredLength(entries[k]) + StoredLength(source.entries[k]);
      if (!batch.members.empty() && batch.length + batch.source_length + adds > BatchBytes) break;
      batch.Add(k, entries[k], source.entries[k]);
    }
    if (batch.members.empty()) return std::nullopt;
    batch.Read(archive, source.file);
    const std::size_t bytes = batch.length + batch.source_length;
    return ItemLoad{.bytes = bytes, .work = bytes};
  };
  const std::size_t room_size = std::min<std::size_t>(largest, WholeInflateLimit);
  std::vector<std::optional<WorkerRoom>> rooms(std::max(controls.threads, 1u));
  auto check = [&rooms, room_size](MemberBatch& batch, unsigned worker) {
    if (!rooms[worker]) rooms[worker].emplace(room_size);
    batch.Check(*rooms[worker]);
  };
  auto judge = [&](MemberBatch& batch) {
    if (batch.failed)
      refuse(MemberLabel(*batch.failed, entries[*batch.failed]) + ": " + batch.problem);
    controls.StopIfAsked();
    if (controls.progress != nullptr) controls.progress->Add(batch.length);
    return true;
  };
  const PipelineLimits limits = {.bytes = VerifyInFlightBytes,
                                 .items = VerifyBatchesPerThread * std::size_t{controls.threads}};
  RunOrderedPipeline<MemberBatch>(controls.threads, limits, read, check, judge);
}

}  // namespace

void VerifyArchive(const IndexInput& input, const SourceArchive& source,
                   const StageControls& controls) {
  const Refusal refuse{VerifyOperation, DisplayName(input.output)};
  File opened;
  File& archive = OpenedArchive(input, opened);
  const ArchiveIndex index = CheckNewIndex(archive, input, source, refuse);
  CheckMembers(archive, index, source, controls, refuse);
}

}  // namespace lodrepack
