/*
 * Writes a member's content into an open file and checks the size written. A packed member is
 * inflated through the thread's MemberInflater, which reads the archive in order from one seek. A
 * stored member is copied through piece_ in pieces of PieceSize. CheckWrittenSize, called once the
 * file is closed, compares the file's size with the member's only where the platform's writes may
 * be cut short unreported.
 */
#include "archive/member_writing.h"

#include <algorithm>
#include <system_error>

#include "base/fault.h"
#include "base/plural.h"

namespace lodrepack {
namespace {

// A stored member is copied this many bytes at a time, whatever its size says.
constexpr std::uint32_t PieceSize = ChunkInflater::ChunkBytes;

}  // namespace

void MemberWriter::Write(File& archive, const IndexEntry& entry, const std::string& display_name,
                         File& out) {
  // One seek serves both paths: every later read relies on the archive's position moving on in
  // order.
  archive.Seek(entry.data_offset);
  if (entry.packed_size != 0) {
    const MemberInflater::Read read = [&archive](std::span<std::uint8_t> into) {
      archive.Read(into);
    };
    const MemberInflater::Output output = [&out](std::span<const std::uint8_t> bytes) {
      out.Write(bytes);
    };
    const std::string problem = inflater_.Inflate(entry.packed_size, read, entry.size, output);
    // By the time of this Fault, `out` may already hold part of the content.
    if (!problem.empty()) throw Fault(ExtractMemberOperation, display_name, problem);
    return;
  }
  if (piece_.empty()) piece_.resize(PieceSize);
  // For a size of two and a half pieces, two full pieces are copied, then a half; a size of 0
  // copies nothing.
  for (std::uint32_t left = entry.size; left > 0;) {
    const std::uint32_t length = std::min(left, PieceSize);
    archive.Read({piece_.data(), length});
    out.Write({piece_.data(), length});
    left -= length;
  }
}

void CheckWrittenSize(const std::filesystem::path& file, std::uint32_t size,
                      const std::string& display_name) {
  if (!WritesMayBeCutUnreported) return;
  std::error_code error;
  const std::uintmax_t written_size = std::filesystem::file_size(file, error);
  if (error) throw Fault(WriteFileOperation, display_name, ErrorCodeReason(error));
  if (written_size == size) return;
  const std::string written =
      "в файле " + Counted(written_size, nouns::Bytes) + " вместо " + std::to_string(size);
  // What a full disk cut short is told as such, whatever the C library said of it.
  const auto space = std::filesystem::space(file.parent_path(), error);
  // Size 1000, 600 written, 100 bytes available: 100 < 400, so the disk is called full. The first
  // test keeps size - written_size from wrapping, and a failed space query gives the general
  // message.
  if (!error && written_size < size && space.available < size - written_size)
    throw Fault(WriteFileOperation, display_name, "на диске не хватило места (" + written + ")");
  throw Fault(WriteFileOperation, display_name, "после записи " + written);
}

}  // namespace lodrepack
