#include "run/packing_stage.h"

#include <optional>
#include <span>
#include <system_error>
#include <vector>

#include "archive/archive_writer.h"
#include "archive/member_names.h"
#include "archive/work_files.h"
#include "archive/zlib_deflate.h"
#include "base/fault.h"
#include "base/file.h"
#include "base/ordered_pipeline.h"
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

// One member on its way from its file, or from the source, to the archive.
struct Member {
  std::filesystem::path path;
  bool packed = false;   // compressed here
  bool carried = false;  // carried as the source's stream
  ByteBlock data;        // its bytes; dropped once compressed
  std::size_t size = 0;
  ByteBlock stream;  // its zlib stream: the first stream_size bytes
  std::size_t stream_size = 0;
  CompressResult compressed;  // what compressing it came to

  // What goes into the archive, and its packed size there (0 for bytes stored as they are).
  std::span<const std::uint8_t> Stored() const {
    if (!packed && !carried) return data.view();
    return {stream.bytes.get(), stream_size};
  }
  std::uint32_t PackedSize() const {
    return packed || carried ? static_cast<std::uint32_t>(stream_size) : 0u;
  }
};

// Reads the k-th member. Its line in "name.$$$" must be exactly what the analysis wrote for the
// k-th entry: a list changed in between would otherwise have the run pack some other file. Its
// file must be a plain file of the member's size, no link followed. A member that is not
// compressed here but that the source holds compressed is read from the source as that stream;
// its file, which the unpacker wrote, is not read, and is deleted with the others if it is there.
// The read-back of the new archive checks that stream like every stream. Returns the memory the
// member holds at most and the bytes it gives to compress.
ItemLoad ReadMember(ListReader& names, const IndexEntry& entry, EntryCount k, MemberFiles& files,
                    File& source, Member& member) {
  const std::string stored_name = StoredName(entry.name);
  const std::string line = names.NextName();
  if (line != ListedName(stored_name))
    throw Fault("прочитать список", NameList,
                "строка " + std::to_string(k + 1) + " не совпадает с именем элемента «" +
                    DisplayMemberName(stored_name) + "»");
  member.path = files.Locate(stored_name);
  member.packed = IsPacked(LowerName(stored_name));
  if (!member.packed && entry.packed_size != 0) {
    member.carried = true;
    member.size = entry.size;
    member.stream = ByteBlock::Allocate(entry.packed_size);
    member.stream_size = entry.packed_size;
    source.ReadAt(entry.data_offset, {member.stream.bytes.get(), member.stream_size});
    return {.bytes = member.stream_size, .work = 0};
  }
  member.data = ReadExactFile(member.path, entry.size);
  member.size = member.data.size;
  if (!member.packed) return {.bytes = member.size, .work = 0};
  return {.bytes = member.size + CompressBound(member.size), .work = member.size};
}

void CompressMember(const Compressor& compressor, Member& member) {
  member.stream = ByteBlock::Allocate(CompressBound(member.size));
  member.compressed = CompressInto(compressor, {member.data.bytes.get(), member.size},
                                   {member.stream.bytes.get(), member.stream.size}, member.path);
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
  throw Fault("сжать файл", DisplayName(member.path), member.compressed.failure);
}

}  // namespace

PackingResult PackingStage(const PackingInput& input) {
  const std::filesystem::path& folder = input.work_folder;
  File& output = input.output;
  auto offsets = ListWriter::Create(folder / OffsetList);
  auto packed_sizes = ListWriter::Create(folder / PackedSizeList);
  auto sizes = ListWriter::Create(folder / SizeList);
  auto names = ListReader::Open(folder / NameList);

  WriteArchiveStart(output, input.header);

  // Each member is read in list order, compressed on a worker if its name says so, and then
  // written, listed and its file deleted, in list order.
  MemberFiles files(folder);
  File& source = input.source;
  EntryCount next_read = 0;
  auto read = [&](Member& member) -> std::optional<ItemLoad> {
    if (next_read == input.entry_count) return std::nullopt;
    const EntryCount k = next_read++;
    return ReadMember(names, input.entries.at(k), k, files, source, member);
  };
  auto compress = [&input](Member& member, unsigned) {
    if (member.packed) CompressMember(input.compressor, member);
  };
  PackingResult result = PackingResult::Packed;
  NewArchiveOffsets data_offsets(output.path());
  auto write = [&](Member& member) {
    input.controls.StopIfAsked();
    result = CompressionVerdict(member);
    if (result != PackingResult::Packed) return false;

    // A member file that cannot be deleted stays; it is packed all the same.
    std::error_code ignored;
    std::filesystem::remove(member.path, ignored);

    const std::span<const std::uint8_t> bytes = member.Stored();
    const std::uint32_t data_offset = data_offsets.Next(bytes.size());
    output.Write(bytes);
    sizes.AppendNumber(static_cast<std::uint32_t>(member.size));
    packed_sizes.AppendNumber(member.PackedSize());
    offsets.AppendNumber(data_offset);
    if (input.controls.progress != nullptr) input.controls.progress->Add(member.size);
    return true;
  };
  const PipelineLimits limits = {
      .bytes = InFlightBytes,
      .items = InFlightMembersPerThread * std::size_t{input.controls.threads},
      .group_bytes = GroupBytes};
  if (!RunOrderedPipeline<Member>(input.controls.threads, limits, read, compress, write))
    return result;

  output.Sync();  // all of it on the disk: what comes next writes nothing that grows
  offsets.Close();
  packed_sizes.Close();
  sizes.Close();
  return PackingResult::Packed;
}

}  // namespace lodrepack
