#include "run/index_stage.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archive/archive_check.h"
#include "archive/stream_inflate.h"
#include "archive/whole_inflate.h"
#include "archive/work_files.h"
#include "base/fault.h"
#include "base/file.h"
#include "base/ordered_pipeline.h"
#include "run/dialogue.h"

namespace lodrepack {

namespace {

// The new archive: the one left open, or opened by name.
File& OpenedArchive(const IndexInput& input, File& opened, bool update) {
  if (input.open != nullptr) return *input.open;
  opened = update ? File::OpenUpdate(input.output) : File::OpenRead(input.output);
  return opened;
}

}  // namespace

void IndexStage(const IndexInput& input) {
  const std::filesystem::path& folder = input.work_folder;
  File opened;
  File& output = OpenedArchive(input, opened, true);
  auto packed_sizes = ListReader::Open(folder / PackedSizeList);
  auto sizes = ListReader::Open(folder / SizeList);
  auto names = ListReader::Open(folder / NameList);

  std::vector<std::uint8_t> index(std::size_t{EntrySize} * input.entry_count);
  std::uint64_t data_offset = DataAreaStart;
  for (EntryCount k = 0; k < input.entry_count; ++k) {
    const std::uint32_t size = sizes.NextNumber();
    const std::uint32_t packed_size = packed_sizes.NextNumber();
    const std::string name = names.NextName();
    if (data_offset > MaxArchiveBytes)
      throw Fault("записать файл", DisplayName(input.output),
                  "архив вырос бы больше " + std::to_string(MaxArchiveBytes) + " байт");
    const auto offset = static_cast<std::uint32_t>(data_offset);
    const auto entry = EncodeEntry(name, offset, size, packed_size);
    std::copy(entry.begin(), entry.end(), index.begin() + std::ptrdiff_t{EntrySize} * k);
    data_offset += StoredLength({.size = size, .packed_size = packed_size});
  }
  output.WriteAt(HeaderSize, index);
  output.Sync();
  if (input.open == nullptr) output.Close();
}

namespace {

constexpr const char* VerifyOperation = "проверить новый архив";

// Streams next to one another in the archive, read back in one block and checked together.
struct StreamBatch {
  struct Stream {
    std::size_t entry = 0;     // its place in the index
    std::uint32_t size = 0;    // what it must inflate to
    std::size_t begin = 0;     // where it starts in the block
    std::uint32_t length = 0;  // its packed size
  };
  std::uint64_t offset = 0;  // where the block starts in the archive
  std::size_t length = 0;
  std::uint32_t largest = 0;  // the largest size among its streams
  std::vector<Stream> streams;
  ByteBlock block;
  std::optional<Stream> failed;  // the first of its streams that does not inflate as it must
  std::string problem;           // and why

  // Streams of members that fit are inflated whole; the rest, and any the whole inflate turns
  // down, go through the chunked inflater, which is the judge and says why.
  void Check() {
    WholeInflater whole;
    ChunkInflater chunks;
    const ByteBlock output = ByteBlock::Allocate(std::min<std::size_t>(largest, WholeInflateLimit));
    for (const Stream& stream : streams) {
      const std::span<const std::uint8_t> bytes(block.bytes.get() + stream.begin, stream.length);
      const bool fits = stream.size <= WholeInflateLimit && stream.length <= WholeInflateLimit;
      if (fits && whole.Inflate(bytes, {output.bytes.get(), stream.size})) continue;
      problem = chunks.Check(bytes, stream.size);
      if (!problem.empty()) {
        failed = stream;
        return;
      }
    }
  }
};

// A batch takes streams up to this many bytes (or one larger stream); batches in flight stop
// being read ahead past the second figure, and past four for each thread.
constexpr std::size_t BatchBytes = 1 << 20;
constexpr std::size_t VerifyInFlightBytes = 16 << 20;
constexpr std::size_t VerifyBatchesPerThread = 4;

}  // namespace

void VerifyArchive(const IndexInput& input, unsigned threads, ProgressMeter* progress,
                   const std::function<bool()>& stop_requested) {
  const std::string file = DisplayName(input.output);
  auto refuse = [&file](const std::string& reason) { throw Fault(VerifyOperation, file, reason); };
  auto which = [](std::size_t k) { return "запись " + std::to_string(k + 1) + ": "; };

  // The index first, whole: what any archive must be, then what this one must be.
  File opened;
  File& archive = OpenedArchive(input, opened, false);
  const ArchiveIndex index = ReadArchiveIndex(archive, EveryIndexCheck, VerifyOperation);
  if (index.file_size < DataAreaStart) refuse("файл короче области данных");
  if (index.header.bytes != input.header.bytes) refuse("заголовок не совпадает с исходным");
  std::uint64_t expected_offset = DataAreaStart;
  for (std::size_t k = 0; k < index.entries.size(); ++k) {
    if (index.entries[k].data_offset != expected_offset) refuse(which(k) + "смещение данных не то");
    expected_offset += StoredLength(index.entries[k]);
  }
  if (expected_offset != index.file_size)
    refuse("после данных последнего элемента есть лишние байты");
  if (progress != nullptr) {
    std::uint64_t stream_bytes = 0;
    for (const IndexEntry& entry : index.entries) stream_bytes += entry.packed_size;
    progress->Start(RunStep::Checking, stream_bytes);
  }

  // Then the streams: gathered into batches of neighbours and read in index order, inflated on
  // the workers, and the first that fails, in index order, is the one reported.
  std::size_t k = 0;
  auto read = [&](StreamBatch& batch) -> std::optional<ItemLoad> {
    for (; k < index.entries.size(); ++k) {
      const IndexEntry& entry = index.entries[k];
      if (entry.packed_size == 0) {  // carried as is: nothing to inflate, and it parts a batch
        if (!batch.streams.empty()) break;
        continue;
      }
      if (!batch.streams.empty() && batch.length + entry.packed_size > BatchBytes) break;
      if (batch.streams.empty()) batch.offset = entry.data_offset;
      batch.streams.push_back({k, entry.size, batch.length, entry.packed_size});
      batch.length += entry.packed_size;
      batch.largest = std::max(batch.largest, entry.size);
    }
    if (batch.streams.empty()) return std::nullopt;
    batch.block = ByteBlock::Allocate(batch.length);
    archive.ReadAt(batch.offset, {batch.block.bytes.get(), batch.length});
    return ItemLoad{.bytes = batch.length, .work = batch.length};
  };
  auto check = [](StreamBatch& batch, unsigned) { batch.Check(); };
  auto judge = [&](StreamBatch& batch) {
    if (batch.failed) refuse(which(batch.failed->entry) + batch.problem);
    if (stop_requested && stop_requested()) throw RunStopped();
    if (progress != nullptr) progress->Add(batch.length);
    return true;
  };
  const PipelineLimits limits = {.bytes = VerifyInFlightBytes,
                                 .items = VerifyBatchesPerThread * std::size_t{threads}};
  RunOrderedPipeline<StreamBatch>(threads, limits, read, check, judge);
}

void RemoveWorkFiles(const std::filesystem::path& work_folder) {
  for (const char* name : WorkFiles) RemoveFile(work_folder / name);
}

}  // namespace lodrepack
