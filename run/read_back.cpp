#include "run/read_back.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/archive_writer.h"
#include "archive/member_batches.h"
#include "archive/member_inflate.h"
#include "archive/member_names.h"
#include "archive/member_pieces.h"
#include "archive/memory_budget.h"
#include "base/fault.h"
#include "base/plural.h"
#include "base/shared_file.h"
#include "run/progress_meter.h"

namespace lodrepack {
namespace {

constexpr const char* VerifyOperation = "проверить новый архив";
constexpr const char* Differs = "не совпадает с элементом исходного архива";
constexpr const char* FileChanged =
    "файл, из которого он взят, изменился, пока шла работа; новый архив не помещён";

using Bytes = std::span<const std::uint8_t>;

bool SameBytes(Bytes a, Bytes b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

// Whether a member is too large to be held whole (memory_budget.h): its content, or its stored
// bytes in either archive. Such a member goes alone in a batch that reads nothing; the worker
// that checks it reads both archives a piece at a time.
bool IsLarge(const IndexEntry& entry, const IndexEntry& source) {
  return entry.size > WholeMemberLimit || StoredLength(entry) > WholeMemberLimit ||
         StoredLength(source) > WholeMemberLimit;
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

// What one worker checks members with, made for the worker when first needed: an inflater for
// the new archive's streams and one for the source's, each with room for a member inflated whole
// (their pages are taken only as they are used); and for a member taken a piece at a time, its
// content in each archive and a piece of the source's stored bytes (PieceBytes each).
struct WorkerRoom {
  explicit WorkerRoom(std::size_t largest) : member(largest), source(largest) {}
  MemberInflater member;
  MemberInflater source;
  MemberPieces pieces;                     // a large member's content in the new archive
  MemberPieces source_pieces;              // a source member's content
  std::vector<std::uint8_t> source_piece;  // a source member's stored bytes, as read
};

// Compares a member's content, given in pieces in order, with what its source member, held as
// `source`, holds. Content given whole at once is compared whole; else the source's is taken
// alongside, a piece at a time (its stream inflated only as far as the comparison has come).
class SourceComparison {
 public:
  SourceComparison(Bytes source, bool packed, std::uint32_t size, WorkerRoom& room)
      : source_(source), packed_(packed), size_(size), room_(room) {}

  void Take(Bytes piece) {
    if (differs_ || whole_) return;
    if (!started_ && piece.size() == size_) {
      whole_ = true;
      differs_ = !SourceHolds(source_, packed_, piece, room_.source);
      return;
    }
    if (!started_) Start();
    differs_ = !room_.source_pieces.Matches(piece);
  }

  // Whether the content given, which must be the member's whole content, is the source's.
  bool Same() {
    if (!whole_ && !started_) Take({});  // an empty member gives no piece
    return !differs_ && (whole_ || room_.source_pieces.Ended());
  }

 private:
  void Start() {
    started_ = true;
    IndexEntry entry;  // the source member, its data from the start of `source_`
    entry.size = size_;
    entry.packed_size = packed_ ? static_cast<std::uint32_t>(source_.size()) : 0;
    const Bytes source = source_;
    room_.source_pieces.Start(
        [source](std::uint64_t offset, std::span<std::uint8_t> into) {
          std::memcpy(into.data(), source.data() + offset, into.size());
        },
        entry);
  }

  Bytes source_;
  bool packed_;
  std::uint32_t size_;
  WorkerRoom& room_;
  bool started_ = false;
  bool whole_ = false;
  bool differs_ = false;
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
  if (!same) comparison.emplace(source, member.source_packed, member.size, room);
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

// The new archive and where its members come from, each read from the workers that check the
// members, and their indexes: the source, or, for an edited archive, the archives and the user's
// files its members come from.
struct Archives {
  Archives(File& new_archive, const std::vector<IndexEntry>& new_entries,
           const SourceArchive& source)
      : archive(new_archive), entries(new_entries) {
    if (source.origins == nullptr) {
      SharedFile& shared = sources.try_emplace(&source.file, source.file).first->second;
      source_entries = source.entries;
      source_of.assign(new_entries.size(), &shared);
      files.resize(new_entries.size());
      return;
    }
    for (const MemberOrigin& origin : *source.origins) {
      source_entries.push_back(origin.entry);
      files.push_back(origin.file);
      source_of.push_back(
          origin.archive == nullptr
              ? nullptr
              : &sources.try_emplace(origin.archive, *origin.archive).first->second);
    }
  }

  // Whether member k comes from a user's file, read by the worker that checks it.
  bool FromFile(std::size_t k) const { return source_of[k] == nullptr; }
  SharedFile& SourceOf(std::size_t k) { return *source_of[k]; }

  SharedFile archive;  // the new one
  const std::vector<IndexEntry>& entries;
  std::map<const File*, SharedFile> sources;
  std::vector<IndexEntry> source_entries;    // each member's entry where it comes from
  std::vector<SharedFile*> source_of;        // the archive it comes from; none for a file
  std::vector<std::filesystem::path> files;  // the user's file it comes from
};

MemberPieces::ReadAt ReaderOf(SharedFile& file) {
  return [&file](std::uint64_t offset, std::span<std::uint8_t> into) { file.ReadAt(offset, into); };
}

// Whether a large member's stored bytes are its source member's, compared a piece at a time as
// they are read; a stream is inflated through the same reads, judged as it goes. Stops reading
// at the first difference; `problem` then says nothing.
bool SameStoredBytes(const IndexEntry& entry, const IndexEntry& source, Archives& archives,
                     SharedFile& source_file, WorkerRoom& room) {
  bool same = true;
  room.source_piece.resize(PieceBytes);
  const auto read = [&](std::uint64_t offset, std::span<std::uint8_t> into) {
    archives.archive.ReadAt(offset, into);
    if (!same) return;
    const std::span<std::uint8_t> theirs(room.source_piece.data(), into.size());
    source_file.ReadAt(offset - entry.data_offset + source.data_offset, theirs);
    same = SameBytes(into, theirs);
  };
  room.pieces.Start(read, entry);
  while (same && !room.pieces.Next().empty()) {
  }
  return same;
}

// Why a large member is not what it must be, or an empty text when it is, as CheckMember tells
// it, a piece at a time: the same stream, or the same stored bytes, as the source's is compared
// as bytes (a stream still judged); else the member's content (its stream inflated and judged)
// against the source's, taken alongside.
std::string CheckLargeMember(std::size_t k, Archives& archives, WorkerRoom& room) {
  const IndexEntry& entry = archives.entries[k];
  const IndexEntry& source = archives.source_entries[k];
  // A user's file, opened again: it must still be a plain file of the size it was packed at, and
  // hold what was packed.
  File file;
  std::optional<SharedFile> shared_file;
  if (archives.FromFile(k)) {
    try {
      file = File::OpenRead(archives.files[k]);
      if (file.Size() != source.size) return FileChanged;
    } catch (const Fault&) {
      return FileChanged;
    }
    shared_file.emplace(file);
  }
  SharedFile& source_file = shared_file ? *shared_file : archives.SourceOf(k);
  const bool packed = entry.packed_size != 0;
  if (packed == (source.packed_size != 0) && StoredLength(entry) == StoredLength(source)) {
    if (SameStoredBytes(entry, source, archives, source_file, room)) return room.pieces.problem();
    if (!packed) return archives.FromFile(k) ? FileChanged : Differs;
  }
  room.pieces.Start(ReaderOf(archives.archive), entry);
  room.source_pieces.Start(ReaderOf(source_file), source);
  bool differs = false;
  for (Bytes piece = room.pieces.Next(); !piece.empty(); piece = room.pieces.Next())
    differs = differs || !room.source_pieces.Matches(piece);
  if (!room.pieces.problem().empty()) return room.pieces.problem();
  if (differs || !room.source_pieces.Ended()) return archives.FromFile(k) ? FileChanged : Differs;
  return {};
}

// Members next to one another in the new archive, read back with their source members by the
// worker that checks them, and checked together; or one large member alone, which its worker
// reads a piece at a time.
struct MemberBatch {
  std::vector<MemberData> members;
  SharedFile* origin = nullptr;  // the archive they come from
  BatchBlock block;              // their data in the new archive
  BatchBlock source_block;  // and in the source: members next to one another there share a read
  std::optional<std::size_t> large;   // the large member, read by the worker
  std::uint32_t large_length = 0;     // its data in the new archive
  std::optional<std::size_t> failed;  // the first of its members that is not as it must be
  std::string problem;                // and why

  bool empty() const { return members.empty() && !large; }
  // What it holds from its reading until it is settled.
  std::size_t bytes() const { return block.size() + source_block.size(); }
  // The new archive's bytes it goes through, for the progress.
  std::uint64_t data_bytes() const { return block.size() + large_length; }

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

  // Takes large member k as the batch's only one.
  void AddLarge(std::size_t k, const IndexEntry& entry) {
    large = k;
    large_length = StoredLength(entry);
  }

  void Read(Archives& archives) {
    block.Read(ReaderOf(archives.archive));
    if (origin != nullptr) source_block.Read(ReaderOf(*origin));
  }

  // Read on the worker, not the calling thread: a batch's reading costs about what its checking
  // does, and the two workers share it rather than wait for one thread to read for both.
  void Check(Archives& archives, WorkerRoom& room) {
    Read(archives);
    if (large) Report(*large, CheckLargeMember(*large, archives, room));
    for (const MemberData& member : members)
      if (!failed)
        Report(member.entry,
               CheckMember(block.Part(member.begin, member.length),
                           source_block.Part(member.source_begin, member.source_length), member,
                           room));
  }

 private:
  void Report(std::size_t entry, std::string why) {
    if (why.empty()) return;
    failed = entry;
    problem = std::move(why);
  }
};

// Gathers the members from `k` on into the batch, in index order: a large member takes a batch of
// its own, the others go in while the batch has room. Leaves `k` at the first member not taken.
// A member from a user's file goes in a batch of its own too, and so does each member that comes
// from another archive than the batch's.
void FillBatch(MemberBatch& batch, const Archives& archives, std::size_t& k) {
  for (; k < archives.entries.size(); ++k) {
    const IndexEntry& entry = archives.entries[k];
    const IndexEntry& source = archives.source_entries[k];
    if (IsLarge(entry, source) || archives.FromFile(k)) {
      if (batch.empty()) batch.AddLarge(k++, entry);
      return;
    }
    if (!batch.members.empty() && batch.origin != archives.source_of[k]) return;
    batch.origin = archives.source_of[k];
    if (!batch.Add(k, entry, source)) return;
  }
}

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
  const std::size_t expected =
      source.origins != nullptr ? source.origins->size() : source.entries.size();
  if (entries.size() != expected)
    refuse("в нём " + Counted(entries.size(), nouns::Members) + ", а в исходном архиве " +
           std::to_string(expected));
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const IndexEntry& original =
        source.origins != nullptr ? (*source.origins)[k].entry : source.entries[k];
    // The name as its origin spells it, and as the new archive must store it.
    const std::string spelt =
        source.origins != nullptr ? (*source.origins)[k].name : StoredName(original.name);
    if (StoredName(entries[k].name) != LowerName(spelt))
      refuse(MemberLabel(k, entries[k]) + ": имя не совпадает с исходным «" +
             DisplayMemberName(spelt) + "»");
    if (entries[k].size != original.size)
      refuse(MemberLabel(k, entries[k]) + ": размер " + Counted(entries[k].size, nouns::Bytes) +
             ", а в исходном архиве " + std::to_string(original.size));
  }
  return index;
}

// The largest member any worker inflates whole: one held whole in a batch, at most
// WholeMemberLimit.
std::size_t RoomSize(const Archives& archives) {
  std::uint32_t largest = 0;
  for (std::size_t k = 0; k < archives.entries.size(); ++k)
    if (!IsLarge(archives.entries[k], archives.source_entries[k]))
      largest = std::max(largest, archives.entries[k].size);
  return largest;
}

// The members: gathered into batches of neighbours in index order, each read with its source
// members and checked on a worker, and the first that fails, in index order, is the one
// reported.
void CheckMembers(File& archive, const ArchiveIndex& index, const SourceArchive& source,
                  const StageControls& controls, const Refusal& refuse) {
  const std::vector<IndexEntry>& entries = index.entries;
  if (controls.progress != nullptr)
    controls.progress->Start(RunStep::Checking, index.file_size - DataAreaStart);
  Archives archives(archive, entries, source);

  std::size_t k = 0;
  auto fill = [&](MemberBatch& batch) -> std::optional<std::size_t> {
    FillBatch(batch, archives, k);
    if (batch.empty()) return std::nullopt;
    return batch.bytes();
  };
  auto check = [&archives](MemberBatch& batch, WorkerRoom& room) { batch.Check(archives, room); };
  auto judge = [&](MemberBatch& batch) {
    if (batch.failed)
      refuse(MemberLabel(*batch.failed, entries[*batch.failed]) + ": " + batch.problem);
    controls.StopIfAsked();
    if (controls.progress != nullptr) controls.progress->Add(batch.data_bytes());
    return true;
  };
  RunBatches<MemberBatch, WorkerRoom>(controls.threads, RoomSize(archives), fill, check, judge);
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
