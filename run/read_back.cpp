#include "run/read_back.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archive/archive_check.h"
#include "archive/archive_writer.h"
#include "archive/member_batches.h"
#include "archive/member_inflate.h"
#include "archive/member_names.h"
#include "base/fault.h"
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

// Whether the source member, held as `source`, holds `content`: the member's whole content.
bool SourceHolds(Bytes source, bool source_packed, Bytes content, MemberInflater& inflater) {
  if (!source_packed) return SameBytes(source, content);
  std::size_t compared = 0;
  bool same = true;
  const std::string problem =
      inflater.Inflate(source, static_cast<std::uint32_t>(content.size()), [&](Bytes piece) {
        same = same && std::memcmp(piece.data(), content.data() + compared, piece.size()) == 0;
        compared += piece.size();
      });
  return problem.empty() && same;  // a source stream that is not good holds nothing
}

// What a source member holds, taken piece by piece as a comparison needs it: its bytes as stored,
// or its stream inflated only as far as the comparison has come, so that memory stays at one
// chunk whatever the member's size.
class SourceContent {
 public:
  SourceContent(Bytes source, bool packed, std::uint32_t size) : packed_(packed) {
    if (packed_)
      inflater_.Start(source, size);
    else
      pending_ = source;
  }

  // Whether the content's next piece.size() bytes are `piece`.
  bool Next(Bytes piece) {
    while (!piece.empty()) {
      if (pending_.empty()) {
        if (packed_) pending_ = inflater_.Next();
        if (pending_.empty()) return false;  // the content ends before the piece does
      }
      const std::size_t length = std::min(piece.size(), pending_.size());
      if (std::memcmp(piece.data(), pending_.data(), length) != 0) return false;
      piece = piece.subspan(length);
      pending_ = pending_.subspan(length);
    }
    return true;
  }

  // Whether the content ends here; a stream must end here too, and be good.
  bool Ended() {
    if (!pending_.empty()) return false;
    return !packed_ || (inflater_.Next().empty() && inflater_.problem().empty());
  }

 private:
  bool packed_;
  ChunkInflater inflater_;
  Bytes pending_;  // content given and not yet compared
};

// Compares a member's content, given in pieces in order, with what its source member holds.
// Content given whole at once is compared whole; else the source is inflated alongside.
class SourceComparison {
 public:
  SourceComparison(Bytes source, bool packed, std::uint32_t size, MemberInflater& inflater)
      : source_(source), packed_(packed), size_(size), inflater_(inflater) {}

  void Take(Bytes piece) {
    if (differs_ || whole_) return;
    if (!content_ && piece.size() == size_) {
      whole_ = true;
      differs_ = !SourceHolds(source_, packed_, piece, inflater_);
      return;
    }
    if (!content_) content_.emplace(source_, packed_, size_);
    differs_ = !content_->Next(piece);
  }

  // Whether the content given, which must be the member's whole content, is the source's.
  bool Same() {
    if (!whole_ && !content_) Take({});  // an empty member gives no piece
    return !differs_ && (whole_ || content_->Ended());
  }

 private:
  Bytes source_;
  bool packed_;
  std::uint32_t size_;
  MemberInflater& inflater_;
  std::optional<SourceContent> content_;
  bool whole_ = false;
  bool differs_ = false;
};

// What one worker checks members with, made for the worker when first needed: an inflater for
// the new archive's streams and one for the source's, each with room for a member inflated whole
// (their pages are taken only as they are used).
struct WorkerRoom {
  explicit WorkerRoom(std::size_t largest) : member(largest), source(largest) {}
  MemberInflater member;
  MemberInflater source;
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

// Why the member is not what it must be, or an empty text when it is. A stream of the new
// archive is judged on its own first; then what the member holds against the source.
std::string CheckMember(Bytes data, Bytes source, const MemberData& member, WorkerRoom& room) {
  // The same stream, or the same stored bytes, as the source's: nothing to compare once the
  // stream is known to be good.
  const bool same = member.packed == member.source_packed && SameBytes(data, source);
  std::optional<SourceComparison> comparison;
  if (!same) comparison.emplace(source, member.source_packed, member.size, room.source);
  if (member.packed) {
    const std::string problem = room.member.Inflate(data, member.size, [&comparison](Bytes piece) {
      if (comparison) comparison->Take(piece);
    });
    if (!problem.empty()) return problem;
  } else if (comparison) {
    comparison->Take(data);
  }
  return !comparison || comparison->Same() ? std::string() : Differs;
}

// Members next to one another in the new archive, read back with their source members, and
// checked together.
struct MemberBatch {
  std::vector<MemberData> members;
  BatchBlock block;         // their data in the new archive
  BatchBlock source_block;  // and in the source: members next to one another there share a read
  std::optional<std::size_t> failed;  // the first of its members that is not as it must be
  std::string problem;                // and why

  std::size_t bytes() const { return block.size() + source_block.size(); }

  // Takes member k unless the batch is full; false when it is.
  bool Add(std::size_t k, const IndexEntry& entry, const IndexEntry& source) {
    const std::uint32_t length = StoredLength(entry);
    const std::uint32_t source_length = StoredLength(source);
    const std::size_t adds = block.Adds(entry.data_offset, length) +
                             source_block.Adds(source.data_offset, source_length);
    if (!members.empty() && bytes() + adds > BatchBytes) return false;
    members.push_back({k, entry.size, block.Add(entry.data_offset, length), length,
                       entry.packed_size != 0, source_block.Add(source.data_offset, source_length),
                       source_length, source.packed_size != 0});
    return true;
  }

  void Read(File& archive, File& source) {
    block.Read([&archive](std::uint64_t offset, std::span<std::uint8_t> bytes) {
      archive.ReadAt(offset, bytes);
    });
    source_block.Read([&source](std::uint64_t offset, std::span<std::uint8_t> bytes) {
      source.ReadAt(offset, bytes);
    });
  }

  void Check(WorkerRoom& room) {
    for (const MemberData& member : members) {
      problem =
          CheckMember(block.Part(member.begin, member.length),
                      source_block.Part(member.source_begin, member.source_length), member, room);
      if (!problem.empty()) {
        failed = member.entry;
        return;
      }
    }
  }
};

// The new archive: the one left open, or opened by name.
File& OpenedArchive(const IndexInput& input, File& opened) {
  if (input.open != nullptr) return *input.open;
  opened = File::OpenRead(input.output);
  return opened;
}

// The new archive's index, whole: what any archive must be (ReadArchiveIndex), laid out as the
// writer lays it out (CheckWrittenLayout), then what this one must be: the source's header, and
// its members' names and sizes.
ArchiveIndex CheckNewIndex(File& archive, const IndexInput& input, const SourceArchive& source,
                           const Refusal& refuse) {
  ArchiveIndex index = ReadArchiveIndex(archive, EveryIndexCheck, VerifyOperation);
  const std::vector<IndexEntry>& entries = index.entries;
  CheckWrittenLayout(entries, index.file_size, refuse);
  if (index.header.bytes != input.header.bytes) refuse("заголовок не совпадает с исходным");
  if (entries.size() != source.entries.size())
    refuse("в нём " + Counted(entries.size(), nouns::Members) + ", а в исходном архиве " +
           std::to_string(source.entries.size()));
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const IndexEntry& original = source.entries[k];
    if (StoredName(entries[k].name) != LowerName(StoredName(original.name)))
      refuse(MemberLabel(k, entries[k]) + ": имя не совпадает с исходным «" +
             DisplayMemberName(StoredName(original.name)) + "»");
    if (entries[k].size != original.size)
      refuse(MemberLabel(k, entries[k]) + ": размер " + Counted(entries[k].size, nouns::Bytes) +
             ", а в исходном архиве " + std::to_string(original.size));
  }
  return index;
}

// The largest member any worker inflates whole.
std::size_t RoomSize(const std::vector<IndexEntry>& entries) {
  std::uint32_t largest = 0;
  for (const IndexEntry& entry : entries) largest = std::max(largest, entry.size);
  return std::min<std::size_t>(largest, WholeInflateLimit);
}

// The members: gathered into batches of neighbours and read in index order with their source
// members, checked on the workers, and the first that fails, in index order, is the one
// reported.
void CheckMembers(File& archive, const ArchiveIndex& index, const SourceArchive& source,
                  const StageControls& controls, const Refusal& refuse) {
  const std::vector<IndexEntry>& entries = index.entries;
  if (controls.progress != nullptr)
    controls.progress->Start(RunStep::Checking, index.file_size - DataAreaStart);

  std::size_t k = 0;
  auto fill = [&](MemberBatch& batch) -> std::optional<std::size_t> {
    for (; k < entries.size(); ++k)
      if (!batch.Add(k, entries[k], source.entries[k])) break;
    if (batch.members.empty()) return std::nullopt;
    batch.Read(archive, source.file);
    return batch.bytes();
  };
  auto check = [](MemberBatch& batch, WorkerRoom& room) { batch.Check(room); };
  auto judge = [&](MemberBatch& batch) {
    if (batch.failed)
      refuse(MemberLabel(*batch.failed, entries[*batch.failed]) + ": " + batch.problem);
    controls.StopIfAsked();
    if (controls.progress != nullptr) controls.progress->Add(batch.block.size());
    return true;
  };
  RunBatches<MemberBatch, WorkerRoom>(controls.threads, RoomSize(entries), fill, check, judge);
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
