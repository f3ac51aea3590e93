#include "run/packing_stage.h"

#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <system_error>
#include <vector>

#include "archive/archive_writer.h"
#include "archive/compression_policy.h"
#include "archive/member_inflate.h"
#include "archive/member_names.h"
#include "archive/member_pieces.h"
#include "archive/memory_budget.h"
#include "archive/work_files.h"
#include "archive/zlib_deflate.h"
#include "base/fault.h"
#include "base/file.h"
#include "base/ordered_pipeline.h"
#include "base/piece_hand_over.h"
#include "base/shared_file.h"
#include "run/analysis_stage.h"
#include "run/progress_meter.h"
#include "run/stage_controls.h"

namespace lodrepack {

namespace {

// Members read ahead stop once this much memory is taken by those in flight (at least one is
// always in flight, whatever its size), and once there are 256 for each thread.
constexpr std::size_t InFlightBytes = 24 << 20;
constexpr std::size_t InFlightMembersPerThread = 256;
// Members go to the workers in groups of about this many bytes, so that handing small ones over
// costs little beside compressing them.
constexpr std::size_t GroupBytes = 256 << 10;
// A member too large to be held whole that a worker compresses hands its stream over to be
// written with at most this much waiting, so that the workers go on with the members after it
// while the member before it is written.
constexpr std::size_t HandOverBytes = WholeMemberLimit;

// Thrown in a worker whose member's stream will not be written.
struct HandOverAbandoned {};

// One member on its way from its file, or from an archive, to the new archive.
struct Member {
  MemberOrigin origin;            // where it comes from: its entry and archive there
  SharedFile* archive = nullptr;  // the archive it comes from, shared by every thread
  std::string name;               // as the new archive's index names it
  std::filesystem::path path;     // its file; empty when its content comes from the archive
  bool remove_file = false;       // the unpacker's file, removed once packed
  bool inflate_first = false;     // held as the archive's stream, inflated on a worker
  bool packed = false;            // compressed here
  bool carried = false;           // carried as the archive's stream
  bool in_pieces = false;         // too large to be held whole: read and written a piece at a time
  // In pieces and compressed on a worker, which hands its stream over piece by piece.
  std::unique_ptr<PieceHandOver> hand_over;
  bool compressed_whole = false;    // the worker's compressing came to an answer
  std::uint64_t source_offset = 0;  // a carried stream's place in the archive
  ByteBlock data;                   // its bytes; dropped once compressed
  ByteBlock source_stream;  // with inflate_first: the archive's stream, dropped once inflated
  std::size_t size = 0;
  ByteBlock stream;  // its zlib stream: the first stream_size bytes
  std::size_t stream_size = 0;
  CompressResult compressed;  // what compressing it came to

  const IndexEntry& entry() const { return origin.entry; }
  // What goes into the archive, and its packed size there (0 for bytes stored as they are).
  std::span<const std::uint8_t> Stored() const {
    if (!packed && !carried) return data.view();
    return {stream.bytes.get(), stream_size};
  }
  std::uint32_t PackedSize() const {
    return packed || carried ? static_cast<std::uint32_t>(stream_size) : 0u;
  }
};

// Where the stage takes each member from, in the new archive's order: the source's members in
// its order, or the origins an edit gives. From the unpacker's files: the k-th member's line in
// "name.$$$" must be exactly what the analysis wrote for the k-th entry (a list changed in between
// would otherwise have the run pack some other file), and its file must be a plain file of the
// member's size, no link followed. From an archive: its stored bytes, or its stream inflated.
// From a user's file: the file as it is, of the size it had when the edit was planned.
class MemberOrigins {
 public:
  explicit MemberOrigins(const PackingInput& input) : input_(input) {
    if (input.origins != nullptr) {
      for (const MemberOrigin& origin : *input.origins)
        if (origin.archive != nullptr) archives_.try_emplace(origin.archive, *origin.archive);
      return;
    }
    archives_.try_emplace(&input.source, input.source);
    if (input.members != MemberSource::UnpackedFiles) return;
    names_.emplace(ListReader::Open(input.work_folder / NameList));
    files_.emplace(input.work_folder);
  }

  std::size_t size() const {
    return input_.origins != nullptr ? input_.origins->size() : input_.entries.size();
  }

  // Where the k-th member comes from.
  void Take(std::size_t k, Member& member) {
    if (input_.origins != nullptr) {
      member.origin = (*input_.origins)[k];
      member.path = member.origin.file;
    } else {
      const IndexEntry& entry = input_.entries.at(k);
      member.origin = {.name = LowerName(StoredName(entry.name)),
                       .entry = entry,
                       .index = k,
                       .archive = &input_.source};
      member.path = FileOf(StoredName(entry.name), k);
      member.remove_file = !member.path.empty();
    }
    member.name = member.origin.name;
    if (member.origin.archive != nullptr) member.archive = &archives_.at(member.origin.archive);
  }

  // Every archive the members come from, each shared by every thread.
  SharedFile& SharedArchive(File& archive) { return archives_.at(&archive); }

 private:
  // The k-th member's file; empty when its content comes from the source archive.
  std::filesystem::path FileOf(const std::string& stored_name, std::size_t k) {
    if (!names_) return {};
    const std::string line = names_->NextName();
    if (line != ListedName(stored_name))
      throw Fault("прочитать список", NameList,
                  "строка " + std::to_string(k + 1) + " не совпадает с именем элемента «" +
                      DisplayMemberName(stored_name) + "»");
    return files_->Locate(stored_name);
  }

  const PackingInput& input_;
  std::map<const File*, SharedFile> archives_;
  std::optional<ListReader> names_;
  std::optional<MemberFiles> files_;
};

// A member whose stream in its archive is not good: the unpacker would have refused it too.
[[noreturn]] void RefuseSourceStream(const Member& member, const std::string& problem) {
  throw Fault(CheckArchiveOperation, DisplayName(member.archive->path()),
              MemberLabel(member.origin.index, member.entry()) + ": " + problem);
}

// Reads the k-th member. A member that is not compressed here but that its archive holds
// compressed is read from the archive as that stream; its file, which the unpacker wrote, is not
// read, and is deleted with the others if it is there. The read-back of the new archive checks
// that stream like every stream. A member whose content comes from an archive that holds it
// compressed is read as its stream and inflated on a worker. A member larger than
// WholeMemberLimit (its content, or the stream carried) is not read here: it goes through a piece
// at a time when its turn to be written comes. Returns the memory the member holds at most and
// the bytes it gives to compress.
ItemLoad ReadMember(MemberOrigins& origins, std::size_t k, unsigned threads, Member& member) {
  origins.Take(k, member);
  const IndexEntry& entry = member.entry();
  member.packed = IsPacked(member.name);
  member.carried = !member.packed && entry.packed_size != 0;
  member.size = entry.size;
  if (member.carried) {
    member.stream_size = entry.packed_size;
    member.source_offset = entry.data_offset;
  }
  member.in_pieces = (member.carried ? member.stream_size : member.size) > WholeMemberLimit;
  if (member.in_pieces && member.packed && threads > 1) {
    member.hand_over = std::make_unique<PieceHandOver>(HandOverBytes);
    return {.bytes = HandOverBytes + 2 * PieceBytes, .work = member.size, .streamed = true};
  }
  if (member.in_pieces) return {.bytes = 0, .work = 0};
  if (member.carried) {
    member.stream = ByteBlock::Allocate(entry.packed_size);
    member.archive->ReadAt(entry.data_offset, {member.stream.bytes.get(), member.stream_size});
    return {.bytes = member.stream_size, .work = 0};
  }
  if (!member.path.empty()) {
    member.data = ReadExactFile(member.path, entry.size);
  } else if (entry.packed_size == 0) {
    member.data = ByteBlock::Allocate(entry.size);
    member.archive->ReadAt(entry.data_offset, {member.data.bytes.get(), member.size});
  } else {
    // Only a member compressed here gets this far with a stream: one that is not is carried.
    member.inflate_first = true;
    member.source_stream = ByteBlock::Allocate(entry.packed_size);
    member.archive->ReadAt(entry.data_offset,
                           {member.source_stream.bytes.get(), entry.packed_size});
    return {.bytes = entry.packed_size + member.size + CompressBound(member.size),
            .work = member.size};
  }
  if (!member.packed) return {.bytes = member.size, .work = 0};
  return {.bytes = member.size + CompressBound(member.size), .work = member.size};
}

// A member's content read in order, a piece at a time: from its file, or from the source archive,
// its stream inflated only as far as it is read. A content that ends early, or a stream that is
// not good to its end, is a fault.
class ContentReader {
 public:
  explicit ContentReader(const Member& member) : member_(member), left_(member.size) {
    if (!member.path.empty()) {
      file_.emplace(member.path, member.size);
      return;
    }
    pieces_.emplace();
    SharedFile& archive = *member.archive;
    pieces_->Start([&archive](std::uint64_t offset,
                              std::span<std::uint8_t> into) { archive.ReadAt(offset, into); },
                   member.entry());
  }

  // Reads the content's next into.size() bytes.
  void Read(std::span<std::uint8_t> into) {
    left_ -= into.size();
    if (file_) return file_->Read(into);
    while (!into.empty()) {
      if (pending_.empty()) pending_ = pieces_->Next();
      if (pending_.empty()) RefuseSourceStream(member_, StreamProblem());
      const std::size_t length = std::min(into.size(), pending_.size());
      std::memcpy(into.data(), pending_.data(), length);
      into = into.subspan(length);
      pending_ = pending_.subspan(length);
    }
    if (left_ == 0 && !(pending_.empty() && pieces_->Ended()))
      RefuseSourceStream(member_, StreamProblem());
  }

 private:
  std::string StreamProblem() const {
    return pieces_->problem().empty() ? "поток не того размера, что в оглавлении"
                                      : pieces_->problem();
  }

  const Member& member_;
  std::uint64_t left_;
  std::optional<ExactFileReader> file_;
  std::optional<MemberPieces> pieces_;
  std::span<const std::uint8_t> pending_;
};

// Compresses a member too large to be held whole on a worker, from its file, handing the stream
// over a piece at a time with the count of the member's bytes it stands for; the hand-over is
// closed however it ends.
void CompressHandingOver(PieceCompressor& compressor, Member& member) {
  PieceHandOver& hand_over = *member.hand_over;
  struct Closer {
    PieceHandOver& hand_over;
    ~Closer() { hand_over.Close(); }
  } closer{hand_over};
  ContentReader content(member);
  std::uint64_t read = 0, counted = 0;
  member.compressed = compressor.Compress(
      member.size,
      [&](std::span<std::uint8_t> into) {
        content.Read(into);
        read += into.size();
      },
      [&](std::span<const std::uint8_t> piece) {
        if (!hand_over.Put(piece, read - counted)) throw HandOverAbandoned();
        counted = read;
      },
      CompressBound(member.size));
  member.compressed_whole = true;
}

// Inflates a member held as the source's stream, on a worker, into its content.
void InflateMember(MemberInflater& inflater, Member& member) {
  member.data = ByteBlock::Allocate(member.size);
  std::size_t at = 0;
  const std::string problem =
      inflater.Inflate(member.source_stream.view(), static_cast<std::uint32_t>(member.size),
                       [&](std::span<const std::uint8_t> piece) {
                         if (piece.size() > member.size - at)
                           return;  // judged not good by the inflater
                         std::memcpy(member.data.bytes.get() + at, piece.data(), piece.size());
                         at += piece.size();
                       });
  if (!problem.empty()) RefuseSourceStream(member, problem);
  member.source_stream = {};
}

// How a fault names the member: by its file, or by its name where it has none.
std::filesystem::path ShownAs(const Member& member) {
  return member.path.empty() ? MemberPath({}, StoredName(member.entry().name)) : member.path;
}

void CompressMember(const Compressor& compressor, Member& member) {
  member.stream = ByteBlock::Allocate(CompressBound(member.size));
  member.compressed =
      CompressInto(compressor, {member.data.bytes.get(), member.size},
                   {member.stream.bytes.get(), member.stream.size}, ShownAs(member));
  if (member.compressed.status == CompressStatus::Done) {
    member.stream_size = member.compressed.length;
    member.data = {};
  }
}

// What compressing the member says of the stage: go on (Packed), or end with the warning it
// gives; any other failure is a fault naming the member's file.
PackingResult CompressionVerdict(const Member& member) {
  switch (member.compressed.status) {
    case CompressStatus::Done:
      return PackingResult::Packed;
    case CompressStatus::InsufficientMemory:
      return PackingResult::InsufficientMemory;
    case CompressStatus::BufferTooSmall:
      return PackingResult::BufferTooSmall;
    case CompressStatus::Failed:
      break;
  }
  throw Fault("сжать файл", DisplayName(ShownAs(member)), member.compressed.failure);
}

// The lists of sizes, packed sizes and offsets that the packing hands to the index stage.
struct SizeLists {
  SizeLists(const std::filesystem::path& folder, const FileMade& made)
      : offsets(ListWriter::Create(folder / OffsetList, made)),
        packed_sizes(ListWriter::Create(folder / PackedSizeList, made)),
        sizes(ListWriter::Create(folder / SizeList, made)) {}
  ListWriter offsets;
  ListWriter packed_sizes;
  ListWriter sizes;
};

// A member's file, once packed, is deleted; one that cannot be deleted stays, and is counted.
void RemoveMemberFile(const Member& member, std::size_t& left) {
  if (!member.remove_file) return;
  std::error_code error;
  if (!std::filesystem::remove(member.path, error)) ++left;
}

// Where members go in the new archive, in index order: their data appended to the output, and
// their entries kept; their sizes, packed sizes and offsets go to the lists too when the members
// come from the unpacker's files.
class ArchiveAppender {
 public:
  explicit ArchiveAppender(const PackingInput& input)
      : output_(input.output), controls_(input.controls), data_offsets_(input.output.path()) {
    if (input.origins == nullptr && input.members == MemberSource::UnpackedFiles)
      lists_.emplace(input.work_folder, input.made);
  }

  // Appends a member held whole, its file deleted first; a member file that cannot be deleted
  // stays, and is packed all the same.
  void Append(const Member& member) {
    RemoveMemberFile(member, files_left_);
    const std::span<const std::uint8_t> bytes = member.Stored();
    const std::uint32_t data_offset = data_offsets_.Next(bytes.size());
    output_.Write(bytes);
    List(member, data_offset, member.PackedSize());
    Count(member.size);
  }

  // Appends a member too large to be held whole, a piece at a time: its content compressed from
  // its file into the stream compress would make, or its bytes or the source's stream copied;
  // its file deleted once read. Returns what compressing it came to; any answer but Done ends
  // the stage with what the archive has by then, which the run throws away.
  CompressResult AppendInPieces(const Member& member) {
    CompressResult result{.status = CompressStatus::Done};
    std::uint64_t written = 0;
    const auto output = [&](std::span<const std::uint8_t> piece) { WritePiece(piece, written); };
    if (member.carried) {
      CopySource(member, output);
    } else {
      ContentReader content(member);
      const auto fill = [&](std::span<std::uint8_t> into) {
        controls_.StopIfAsked();
        content.Read(into);
        Count(into.size());
      };
      if (member.packed)
        result = compressor_.Compress(member.size, fill, output, CompressBound(member.size));
      else
        CopyPieces(member.size, fill, output);
    }
    if (result.status != CompressStatus::Done) return result;
    ListWritten(member, written, member.packed || member.carried ? written : 0);
    if (member.carried) Count(member.size);
    return result;
  }

  // Appends the stream a worker hands over as it compresses the member, then lists the member
  // and deletes its file if the stream is whole. Nothing when the worker's compressing ended
  // without an answer: the fault it threw comes next.
  std::optional<CompressResult> AppendHandedOver(const Member& member) {
    std::uint64_t written = 0;
    while (auto piece = member.hand_over->Take()) {
      controls_.StopIfAsked();
      WritePiece(piece->bytes, written);
      Count(piece->count);
    }
    if (!member.compressed_whole) return std::nullopt;
    if (member.compressed.status == CompressStatus::Done) ListWritten(member, written, written);
    return member.compressed;
  }

  void Close() {
    if (!lists_) return;
    lists_->offsets.Close();
    lists_->packed_sizes.Close();
    lists_->sizes.Close();
  }

  std::vector<IndexEntry>& entries() { return entries_; }
  std::size_t files_left() const { return files_left_; }

 private:
  using Output = PieceCompressor::Output;

  void CopyPieces(std::uint64_t length, const PieceCompressor::Fill& fill, const Output& output) {
    if (piece_.empty()) piece_.resize(PieceBytes);
    for (std::uint64_t left = length; left != 0;) {
      const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(left, PieceBytes));
      fill({piece_.data(), size});
      output({piece_.data(), size});
      left -= size;
    }
  }

  void CopySource(const Member& member, const Output& output) {
    std::uint64_t at = member.source_offset;
    CopyPieces(
        member.stream_size,
        [&](std::span<std::uint8_t> into) {
          controls_.StopIfAsked();
          member.archive->ReadAt(at, into);
          at += into.size();
        },
        output);
  }

  // Appends a piece of a member's data, of which `written` bytes went before it; the archive
  // may not grow past what it can hold.
  void WritePiece(std::span<const std::uint8_t> piece, std::uint64_t& written) {
    written += piece.size();
    data_offsets_.CheckRoom(written);
    output_.Write(piece);
  }

  // Lists a member whose `written` bytes of data are appended, and deletes its file; one that
  // cannot be deleted stays.
  void ListWritten(const Member& member, std::uint64_t written, std::uint64_t packed_size) {
    RemoveMemberFile(member, files_left_);
    List(member, data_offsets_.Next(written), packed_size);
  }

  void List(const Member& member, std::uint32_t data_offset, std::uint64_t packed_size) {
    const auto size = static_cast<std::uint32_t>(member.size);
    const auto packed = static_cast<std::uint32_t>(packed_size);
    entries_.push_back(NewEntry(member.name, data_offset, size, packed));
    if (!lists_) return;
    lists_->sizes.AppendNumber(size);
    lists_->packed_sizes.AppendNumber(packed);
    lists_->offsets.AppendNumber(data_offset);
  }

  void Count(std::uint64_t bytes) {
    if (controls_.progress != nullptr) controls_.progress->Add(bytes);
  }

  File& output_;
  const StageControls& controls_;
  std::optional<SizeLists> lists_;
  std::vector<IndexEntry> entries_;
  std::size_t files_left_ = 0;  // the unpacker's files that could not be removed
  NewArchiveOffsets data_offsets_;
  PieceCompressor compressor_;
  std::vector<std::uint8_t> piece_;  // what a member is copied through, made when first needed
};

}  // namespace

PackingResult PackingStage(const PackingInput& input) {
  ArchiveAppender appender(input);
  MemberOrigins origins(input);

  WriteArchiveStart(input.output, input.header);

  // Each member is read in list order, compressed on a worker if its name says so, and then
  // written, listed and its file deleted, in list order; one too large to be held whole is
  // read, compressed and written a piece at a time when its turn comes, while the workers go on
  // with the members after it.
  const unsigned threads = input.controls.threads;
  std::size_t next_read = 0;
  auto read = [&](Member& member) -> std::optional<ItemLoad> {
    if (next_read == origins.size()) return std::nullopt;
    return ReadMember(origins, next_read++, threads, member);
  };
  // One of each a worker, made when first needed.
  std::vector<std::unique_ptr<PieceCompressor>> piece_compressors(threads);
  std::vector<std::unique_ptr<MemberInflater>> inflaters(threads);
  auto compress = [&](Member& member, unsigned worker) {
    if (member.hand_over) {
      if (!piece_compressors[worker])
        piece_compressors[worker] = std::make_unique<PieceCompressor>();
      CompressHandingOver(*piece_compressors[worker], member);
    } else if (member.packed && !member.in_pieces) {
      if (member.inflate_first) {
        if (!inflaters[worker]) inflaters[worker] = std::make_unique<MemberInflater>();
        InflateMember(*inflaters[worker], member);
      }
      CompressMember(input.compressor, member);
    }
  };
  PackingResult result = PackingResult::Packed;
  auto write = [&](Member& member) {
    input.controls.StopIfAsked();
    if (member.hand_over) {
      const std::optional<CompressResult> handed_over = appender.AppendHandedOver(member);
      if (!handed_over) return true;  // the worker's fault is raised next
      member.compressed = *handed_over;
    } else if (member.in_pieces) {
      member.compressed = appender.AppendInPieces(member);
    }
    result = CompressionVerdict(member);
    if (result != PackingResult::Packed) return false;
    if (!member.in_pieces) appender.Append(member);
    return true;
  };
  auto abandon = [](Member& member) {
    if (member.hand_over) member.hand_over->Abandon();
  };
  const PipelineLimits limits = {.bytes = InFlightBytes,
                                 .items = InFlightMembersPerThread * std::size_t{threads},
                                 .group_bytes = GroupBytes};
  if (!RunOrderedPipeline<Member>(threads, limits, read, compress, write, abandon)) return result;

  input.output.Sync();  // all of it on the disk: what comes next writes nothing that grows
  appender.Close();
  if (input.written != nullptr) *input.written = std::move(appender.entries());
  if (input.files_left != nullptr) *input.files_left = appender.files_left();
  return PackingResult::Packed;
}

}  // namespace lodrepack
