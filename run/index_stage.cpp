#include "run/index_stage.h"

#include <zlib.h>

#include <algorithm>
#include <deque>
#include <future>
#include <optional>
#include <vector>

#include "archive/archive_check.h"
#include "base/fault.h"
#include "base/file.h"
#include "archive/whole_inflate.h"
#include "archive/work_files.h"
#include "run/worker_pool.h"

namespace lodrepack {

void IndexStage(const IndexInput& input) {
  const std::filesystem::path& folder = input.work_folder;
  File output = File::OpenUpdate(input.output);
  auto packed_sizes = ListReader::Open(folder / PackedSizeList);
  auto sizes = ListReader::Open(folder / SizeList);
  auto names = ListReader::Open(folder / NameList);

  std::vector<std::uint8_t> index(std::size_t{EntrySize} * input.entry_count);
  std::uint64_t data_offset = DataAreaStart;
  for (EntryCount k = 0; k < input.entry_count; ++k) {
    const std::uint32_t n = sizes.NextNumber();
    const std::uint32_t m = packed_sizes.NextNumber();
    const std::string name = names.NextName();
    if (data_offset > ListNumberLimit)
      throw Fault("записать файл", DisplayName(input.output),
                  "архив вырос бы больше 2147483647 байт");
    auto entry = EncodeEntry(name, static_cast<std::uint32_t>(data_offset), n, m);
    std::copy(entry.begin(), entry.end(), index.begin() + std::ptrdiff_t{EntrySize} * k);
    data_offset += m != 0 ? m : n;
  }
  output.WriteAt(HeaderSize, index);
  output.Sync();
  output.Close();
}

namespace {

// Inflates one stream through a small buffer and checks that it gives exactly `size` bytes, with
// a valid checksum, and ends exactly where the stream does.
bool InflatesInChunks(std::span<const std::uint8_t> stream, std::uint32_t size) {
  ZlibInflate inflater;
  const ByteBlock output = ByteBlock::Allocate(1 << 16);
  z_stream& z = inflater.stream();
  z.next_in = const_cast<std::uint8_t*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  std::uint64_t produced = 0;
  int result = Z_OK;
  while (result == Z_OK && produced <= size) {
    z.next_out = output.bytes.get();
    z.avail_out = static_cast<uInt>(output.size);
    result = inflate(&z, Z_NO_FLUSH);
    produced += output.size - z.avail_out;
  }
  return result == Z_STREAM_END && z.avail_in == 0 && produced == size;
}

// Streams next to one another in the archive, read back in one block and checked together.
struct StreamBatch {
  struct Stream {
    EntryCount entry = 0;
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
  std::future<void> checked;     // valid while a worker has it

  // Streams of members that fit are inflated whole, the rest (and any the whole inflate turns
  // down, for a second opinion) in chunks.
  void Check() {
    WholeInflater inflater;
    const ByteBlock output = ByteBlock::Allocate(std::min<std::size_t>(largest, WholeInflateLimit));
    for (const Stream& stream : streams) {
      const std::span<const std::uint8_t> bytes(block.bytes.get() + stream.begin, stream.length);
      const bool whole = stream.size <= WholeInflateLimit && stream.length <= WholeInflateLimit;
      const bool good = (whole && inflater.Inflate(bytes, {output.bytes.get(), stream.size})) ||
                        InflatesInChunks(bytes, stream.size);
      if (!good) {
        failed = stream;
        return;
      }
    }
  }
};

// A batch takes streams up to this many bytes (or one larger stream); batches in flight stop
// being read ahead past the second figure.
constexpr std::size_t BatchBytes = 1 << 20;
constexpr std::size_t VerifyInFlightBytes = 16 << 20;

}  // namespace

void VerifyArchive(const IndexInput& input, unsigned threads) {
  const std::string file = DisplayName(input.output);
  auto refuse = [&file](const std::string& reason) {
    throw Fault("проверить новый архив", file, reason);
  };
  File archive = File::OpenRead(input.output);
  const std::uint64_t file_size = archive.Size();
  if (file_size < DataAreaStart) refuse("файл короче области данных");
  if (ReadHeader(archive).bytes != input.header.bytes) refuse("заголовок не совпадает с исходным");

  std::vector<std::uint8_t> index(std::size_t{EntrySize} * input.entry_count);
  archive.ReadAt(HeaderSize, index);

  // Streams are read in order, in batches, and inflated on the workers; the first entry that
  // fails, in index order, is the one reported.
  std::deque<StreamBatch> window;
  std::size_t in_flight = 0;
  StreamBatch next;
  std::optional<WorkerPool> pool;
  if (threads > 1) pool.emplace(threads);
  const std::size_t window_limit = 4 * std::size_t{threads};
  auto settle_first = [&] {
    StreamBatch& batch = window.front();
    if (batch.checked.valid()) batch.checked.get();
    if (batch.failed)
      refuse("запись " + std::to_string(batch.failed->entry + 1) + ": поток не распаковывается в " +
             std::to_string(batch.failed->size) + " байт");
    in_flight -= batch.length;
    window.pop_front();
  };
  auto send_next = [&] {
    if (next.streams.empty()) return;
    while (!window.empty() && (in_flight >= VerifyInFlightBytes || window.size() >= window_limit))
      settle_first();
    StreamBatch& batch = window.emplace_back(std::move(next));
    next = StreamBatch();
    batch.block = ByteBlock::Allocate(batch.length);
    archive.ReadAt(batch.offset, {batch.block.bytes.get(), batch.length});
    in_flight += batch.length;
    if (pool)
      batch.checked = pool->Submit([&batch] { batch.Check(); });
    else
      batch.Check();
  };
  auto refuse_in_order = [&](const std::string& reason) {
    send_next();
    while (!window.empty()) settle_first();
    refuse(reason);
  };

  std::uint64_t expected_offset = DataAreaStart;
  for (EntryCount k = 0; k < input.entry_count; ++k) {
    const IndexEntry entry = DecodeEntryAt(index, k);
    auto which = [k] { return "запись " + std::to_string(k + 1) + ": "; };
    if (entry.data_offset != expected_offset) refuse_in_order(which() + "смещение данных не то");
    const std::uint32_t length = StoredLength(entry);
    if (expected_offset + length > file_size) refuse_in_order(which() + "данные за концом файла");
    expected_offset += length;
    if (entry.packed_size == 0) {  // carried as is: nothing to inflate, nothing to read
      send_next();
      continue;
    }
    if (!next.streams.empty() && next.length + length > BatchBytes) send_next();
    if (next.streams.empty()) next.offset = entry.data_offset;
    next.streams.push_back({k, entry.size, next.length, length});
    next.length += length;
    next.largest = std::max(next.largest, entry.size);
  }
  send_next();
  while (!window.empty()) settle_first();
  if (expected_offset != file_size) refuse("после данных последнего элемента есть лишние байты");
}

void RemoveWorkFiles(const std::filesystem::path& work_folder) {
  for (const char* name : WorkFiles) RemoveFile(work_folder / name);
}

}  // namespace lodrepack
