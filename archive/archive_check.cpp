/*
 * Reads an archive's header and index from disk and checks them before anything else uses them.
 * ReadArchiveIndex refuses a folder, a file shorter than the header, or a file shorter than the
 * index its header counts, and only then decodes the entries. CheckEntryCapacity, CheckMemberNames
 * and CheckMemberData each throw a Fault through Refuse at the first problem they find, and Member
 * labels the member concerned, counting from 1.
 */
#include "archive/archive_check.h"

#include <algorithm>
#include <unordered_map>

#include "base/fault.h"
#include "base/file.h"
#include "archive/member_names.h"

namespace lodrepack {
namespace {

[[noreturn]] void Refuse(const std::filesystem::path& archive, const std::string& reason) {
  throw Fault("проверить архив", DisplayName(archive), reason);
}

std::string Member(std::size_t i, const IndexEntry& entry) {
  return "элемент " + std::to_string(i + 1) + " «" + DisplayMemberName(StoredName(entry.name)) +
         "»";
}

}  // namespace

ArchiveIndex ReadArchiveIndex(const std::filesystem::path& archive) {
  std::error_code error;
  // The error_code form keeps a failing status check from throwing here, so such a path goes on to
  // File::OpenRead.
  if (std::filesystem::is_directory(archive, error)) Refuse(archive, "это папка, а не файл архива");
  File file = File::OpenRead(archive);
  ArchiveIndex index;
  index.file_size = file.Size();
  // Checked before ReadHeader, so that the header read stays inside the file.
  if (index.file_size < HeaderSize)
    Refuse(archive, "файл короче заголовка архива (" + std::to_string(index.file_size) + " из " +
                        std::to_string(HeaderSize) + " байт)");
  index.header = ReadHeader(file);
  const EntryCount count = CountEntries(index.header);
  const std::uint64_t index_end = EntryOffset(count);
  // Compared before the table is allocated, so a header that counts more entries than the file
  // holds is refused rather than read.
  if (index.file_size < index_end)
    Refuse(archive, "файл короче своего оглавления из " + std::to_string(count) + " записей (" +
                        std::to_string(index.file_size) + " из " + std::to_string(index_end) +
                        " байт)");
  std::vector<std::uint8_t> table(index_end - HeaderSize);
  file.ReadAt(HeaderSize, table);
  index.entries.resize(count);
  for (std::size_t i = 0; i < count; ++i) index.entries[i] = DecodeEntryAt(table, i);
  return index;
}

void CheckEntryCapacity(const ArchiveIndex& index, const std::filesystem::path& archive) {
  if (index.entries.size() > IndexCapacity)
    Refuse(archive, "в оглавлении " + std::to_string(index.entries.size()) +
                        " записей, а новый архив вмещает не больше " +
                        std::to_string(IndexCapacity));
}

void CheckMemberNames(const ArchiveIndex& index, const std::filesystem::path& archive) {
  std::unordered_map<std::string, std::size_t> seen;
  for (std::size_t i = 0; i < index.entries.size(); ++i) {
    const std::string name = StoredName(index.entries[i].name);
    if (std::string problem = NameProblem(name); !problem.empty())
      Refuse(archive, Member(i, index.entries[i]) + ": " + problem);
    // Keys are lower-cased, so names that differ only in case collide; the map keeps the first
    // member's index, which the message names.
    auto [at, added] = seen.emplace(LowerName(name), i);
    if (!added)
      Refuse(archive, Member(i, index.entries[i]) + ": то же имя, что у элемента " +
                          std::to_string(at->second + 1));
  }
}

void CheckMemberData(const ArchiveIndex& index, const std::filesystem::path& archive) {
  for (std::size_t i = 0; i < index.entries.size(); ++i) {
    const IndexEntry& entry = index.entries[i];
    // Widened to 64 bits so the sum cannot wrap: an offset of 4,000,000,000 plus 500,000,000 bytes
    // gives 4,500,000,000.
    const std::uint64_t end = std::uint64_t{entry.data_offset} + StoredLength(entry);
    if (end > index.file_size)
      Refuse(archive, Member(i, entry) + ": данные за концом файла (до байта " +
                          std::to_string(end) + " из " + std::to_string(index.file_size) + ")");
  }
}

}  // namespace lodrepack
