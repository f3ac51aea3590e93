#include "run/packing_stage.h"

#include <zlib.h>

#include <cmath>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <vector>

#include "archive/member_names.h"
#include "archive/work_files.h"
#include "base/fault.h"
#include "base/file.h"
#include "run/analysis_stage.h"
#include "run/worker_pool.h"

namespace lodrepack {

int ZlibCompress(std::uint8_t* dest, unsigned long* dest_length, const std::uint8_t* source,
                 unsigned long source_length) {
  uLongf length = *dest_length;
  int result = compress(dest, &length, source, source_length);
  *dest_length = length;
  return result;
}

std::size_t CompressBound(std::size_t n) {
  return static_cast<std::size_t>(std::nearbyint(static_cast<double>(n) * 1.01 + 12));
}

namespace {

// Members read ahead stop once this much memory is taken by those in flight (at least one is
// always in flight, whatever its size).
constexpr std::size_t InFlightBytes = 24 << 20;
// Small members go to the workers in groups of about this many bytes, so that handing them over
// costs little beside compressing them.
constexpr std::size_t GroupBytes = 256 << 10;

// One member on its way from its file to the archive.
struct Member {
  std::filesystem::path path;
  bool packed = false;
  std::exception_ptr fault;  // reading or compressing it failed; raised when its turn comes
  ByteBlock data;            // its bytes; dropped once compressed
  std::size_t size = 0;
  ByteBlock stream;  // its zlib stream: the first stream_size bytes
  std::size_t stream_size = 0;
  int result = Z_OK;
  std::size_t charge = 0;               // the memory it holds at most
  std::shared_future<void> compressed;  // valid while a worker has its group
};

// Reads the k-th member. Its line in "name.$$$" must be exactly what the analysis wrote for the
// k-th entry: a list changed in between would otherwise have the run pack some other file.
void ReadMember(ListReader& names, const std::string& stored_name, EntryCount k, MemberFiles& files,
                Member& member) {
  try {
    const std::string line = names.NextName();
    if (line != ListedName(stored_name))
      throw Fault("прочитать список", NameList,
                  "строка " + std::to_string(k + 1) + " не совпадает с именем элемента «" +
                      DisplayMemberName(stored_name) + "»");
    member.path = files.Locate(stored_name);
    member.packed = IsPacked(LowerName(stored_name));
    member.data = ReadFileBytes(member.path, ListNumberLimit);
    member.size = member.data.size;
    member.charge = member.size + (member.packed ? CompressBound(member.size) : 0);
  } catch (...) {
    member.fault = std::current_exception();
  }
}

void CompressMember(const Compressor& compressor, Member& member) {
  member.stream = ByteBlock::Allocate(CompressBound(member.size));
  unsigned long length = static_cast<unsigned long>(member.stream.size);
  member.result = compressor(member.stream.bytes.get(), &length, member.data.bytes.get(),
                             static_cast<unsigned long>(member.size));
  if (member.result == Z_OK) {
    if (length > member.stream.size)
      throw Fault("сжать файл", DisplayName(member.path),
                  "zlib сообщил о потоке в " + std::to_string(length) + " байт при месте на " +
                      std::to_string(member.stream.size));
    member.stream_size = length;
    member.data = {};
  }
}

// Members read ahead and not yet handed to a worker.
class Group {
 public:
  void Add(Member& member) {
    members_.push_back(&member);
    bytes_ += member.size;
  }
  bool Full() const { return bytes_ >= GroupBytes; }

  // Hands the members to a worker as one task; a fault of one of them stays with it.
  void Submit(WorkerPool& pool, const Compressor& compressor) {
    if (members_.empty()) return;
    std::shared_future<void> done = pool.Submit([&compressor, members = members_] {
      for (Member* member : members) {
        try {
          CompressMember(compressor, *member);
        } catch (...) {
          member->fault = std::current_exception();
        }
      }
    });
    for (Member* member : members_) member->compressed = done;
    members_.clear();
    bytes_ = 0;
  }

 private:
  std::vector<Member*> members_;
  std::size_t bytes_ = 0;
};

}  // namespace

PackingResult PackingStage(const PackingInput& input) {
  const std::filesystem::path& folder = input.work_folder;
  File output = File::Create(input.output);
  auto offsets = ListWriter::Create(folder / OffsetList);
  auto packed_sizes = ListWriter::Create(folder / PackedSizeList);
  auto sizes = ListWriter::Create(folder / SizeList);
  auto names = ListReader::Open(folder / NameList);

  WriteHeader(output, input.header);
  output.Write(std::vector<std::uint8_t>(DataAreaStart - HeaderSize, 0));

  MemberFiles files(folder);
  // The window is declared before the pool, so that the workers have stopped before the
  // members they work on go.
  std::deque<Member> window;
  std::size_t charged = 0;
  std::optional<WorkerPool> pool;
  if (input.threads > 1) pool.emplace(input.threads);
  const std::size_t window_limit = pool ? 256 * std::size_t{input.threads} : 1;
  Group group;

  std::uint32_t pack_offset = DataAreaStart;
  EntryCount next_read = 0;
  for (EntryCount k = 0; k < input.entry_count; ++k) {
    while (next_read < input.entry_count &&
           (window.empty() || (window.size() < window_limit && charged < InFlightBytes))) {
      Member& member = window.emplace_back();
      ReadMember(names, input.names.at(next_read), next_read, files, member);
      ++next_read;
      charged += member.charge;
      if (member.fault || !member.packed) continue;
      if (!pool) {
        CompressMember(input.compressor, member);
        continue;
      }
      group.Add(member);
      if (group.Full()) group.Submit(*pool, input.compressor);
    }
    if (pool) group.Submit(*pool, input.compressor);

    Member& member = window.front();
    if (member.compressed.valid()) member.compressed.get();
    if (member.fault) std::rethrow_exception(member.fault);
    if (member.result == Z_MEM_ERROR) return PackingResult::InsufficientMemory;
    if (member.result == Z_BUF_ERROR) return PackingResult::BufferTooSmall;
    if (member.result != Z_OK)
      throw Fault("сжать файл", DisplayName(member.path),
                  "zlib вернул " + std::to_string(member.result));

    // A member file that cannot be deleted stays; it is packed all the same.
    std::error_code ignored;
    std::filesystem::remove(member.path, ignored);

    const std::span<const std::uint8_t> bytes =
        member.packed ? std::span<const std::uint8_t>(member.stream.bytes.get(), member.stream_size)
                      : member.data.view();
    const auto packed_size = member.packed ? static_cast<std::uint32_t>(bytes.size()) : 0u;
    if (std::uint64_t{pack_offset} + bytes.size() > MaxArchiveBytes)
      throw Fault("записать файл", DisplayName(input.output),
                  "архив вырос бы больше " + std::to_string(MaxArchiveBytes) + " байт");
    output.Write(bytes);
    sizes.AppendNumber(static_cast<std::uint32_t>(member.size));
    packed_sizes.AppendNumber(packed_size);
    offsets.AppendNumber(pack_offset);
    pack_offset += static_cast<std::uint32_t>(bytes.size());
    charged -= member.charge;
    window.pop_front();
  }
  output.Close();
  offsets.Close();
  packed_sizes.Close();
  sizes.Close();
  return PackingResult::Packed;
}

}  // namespace lodrepack
