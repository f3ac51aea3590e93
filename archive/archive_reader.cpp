/*
 * Reads an archive's header and index, from a path or from bytes already open, then runs the
 * checks the caller chose. Each refusal is a Fault naming the operation and the archive.
 * IndexReader's ReadFrom first makes sure the bytes hold the header and the whole index, then
 * reads the table in one read. Checked then applies the capacity, name and data checks in that
 * order, each stopping at the first entry that fails. Refusals about the bytes themselves are
 * prefixed with NotAnArchive.
 */
#include "archive/archive_reader.h"

#include <unordered_map>
#include <utility>

#include "archive/member_names.h"
#include "base/fault.h"
#include "base/file.h"

namespace lodrepack {

std::string MemberLabel(std::size_t i, const IndexEntry& entry) {
  // i counts from 0, so entry 0 is shown as "элемент 1".
  return "элемент " + std::to_string(i + 1) + " «" + DisplayMemberName(StoredName(entry.name)) +
         "»";
}
namespace {

// Index entries as counted ("10001 запись") and after "из" ("из 3 записей").
constexpr Noun Entries{"запись", "записи", "записей"};
constexpr Noun OfEntries{"записи", "записей", "записей"};

// Reads one archive's index and refuses it in the caller's words.
class IndexReader {
 public:
  // operation_ is only a reference, so the string passed must outlive the reader; here each reader
  // lives only inside ReadArchiveIndex, whose parameter outlives it.
  IndexReader(std::string name, const std::string& operation)
      : name_(std::move(name)), operation_(operation) {}

  ArchiveIndex ReadFrom(ByteSource& source) const {
    ArchiveIndex index;
    index.file_size = source.Size();
    if (index.file_size < HeaderSize)
      RefuseBytes("файл короче заголовка архива (" + std::to_string(index.file_size) + " из " +
                  Counted(HeaderSize, nouns::OfBytes) + ")");
    index.header = ReadHeader(source);
    const EntryCount count = CountEntries(index.header);
    // EntryOffset works in 64 bits, so even the largest count, 65535, gives 92 + 32 * 65535 =
    // 2097212 without wrapping. The size check comes before any index bytes are read.
    const std::uint64_t index_end = EntryOffset(count);
    if (index.file_size < index_end)
      RefuseBytes("файл короче своего оглавления из " + Counted(count, OfEntries) + " (" +
                  std::to_string(index.file_size) + " из " + Counted(index_end, nouns::OfBytes) +
                  ")");
    // For a count of 0 the table is empty and the loop decodes nothing.
    std::vector<std::uint8_t> table(index_end - HeaderSize);
    source.ReadAt(HeaderSize, table);
    index.entries.resize(count);
    for (std::size_t i = 0; i < count; ++i) index.entries[i] = DecodeEntryAt(table, i);
    return index;
  }

  void CheckCapacity(const ArchiveIndex& index) const {
    if (index.entries.size() > IndexCapacity)
      Refuse("в оглавлении " + Counted(index.entries.size(), Entries) +
             ", а новый архив вмещает не больше " + std::to_string(IndexCapacity));
  }

  // Two names are one when they are equal lower-cased as the work lists are, or when the file
  // system here takes them for one file.
  void CheckNames(const ArchiveIndex& index) const {
    std::unordered_map<std::string, std::size_t> lowered;
    std::unordered_map<std::string, std::size_t> as_files;
    lowered.reserve(index.entries.size());
    as_files.reserve(index.entries.size());
    for (std::size_t i = 0; i < index.entries.size(); ++i) {
      const std::string name = StoredName(index.entries[i].name);
      if (std::string problem = NameProblem(name); !problem.empty())
        RefuseBytes(MemberLabel(i, index.entries[i]) + ": " + problem);
      // Each name goes into both maps in turn. The first map that already holds its key refuses
      // it, naming the earlier entry counted from 1.
      for (auto* seen : {&lowered, &as_files}) {
        auto [at, added] =
            seen->emplace(seen == &lowered ? LowerName(name) : FileSystemName(name), i);
        if (!added)
          RefuseBytes(MemberLabel(i, index.entries[i]) + ": то же имя, что у элемента " +
                      std::to_string(at->second + 1));
      }
    }
  }

  void CheckData(const ArchiveIndex& index) const {
    for (std::size_t i = 0; i < index.entries.size(); ++i) {
      const IndexEntry& entry = index.entries[i];
      // Summed in 64 bits so that offset plus length cannot wrap: offset 4294967000 with 1000
      // bytes ends at 4294968000, past the end of any smaller file.
      const std::uint64_t end = std::uint64_t{entry.data_offset} + StoredLength(entry);
      if (end > index.file_size)
        RefuseBytes(MemberLabel(i, entry) + ": данные за концом файла (до байта " +
                    std::to_string(end) + " из " + std::to_string(index.file_size) + ")");
    }
  }

 private:
  [[noreturn]] void Refuse(const std::string& reason) const {
    throw Fault(operation_, name_, reason);
  }
  // The file's bytes are no archive: the user is told that first, then what is wrong.
  [[noreturn]] void RefuseBytes(const std::string& reason) const {
    Refuse(std::string(NotAnArchive) + ": " + reason);
  }

  std::string name_;  // how refusals name the archive
  const std::string& operation_;
};

ArchiveIndex Checked(const IndexReader& reader, ArchiveIndex index, IndexChecks checks) {
  // Capacity comes first, so an index too big for the new archive is refused before any per-entry
  // work.
  if (checks.capacity) reader.CheckCapacity(index);
  if (checks.names) reader.CheckNames(index);
  if (checks.data) reader.CheckData(index);
  return index;
}

}  // namespace

ArchiveIndex ReadArchiveIndex(const std::filesystem::path& archive, IndexChecks checks,
                              const std::string& operation) {
  std::error_code error;
  // The error_code form does not throw; when the status cannot be read, is_directory returns false
  // and the path goes on to be opened.
  if (std::filesystem::is_directory(archive, error))
    throw Fault(operation, DisplayName(archive), "это папка, а не файл архива");
  File file = File::OpenRead(archive);
  return ReadArchiveIndex(file, checks, operation);
}

ArchiveIndex ReadArchiveIndex(ByteSource& archive, IndexChecks checks,
                              const std::string& operation) {
  const IndexReader reader(archive.FaultName(), operation);
  return Checked(reader, reader.ReadFrom(archive), checks);
}

}  // namespace lodrepack
