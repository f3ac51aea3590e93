/*
 * Writes the two name lists for the archive's index, one line per entry in index order, and passes
 * the header and entries on unchanged.
 */
#include "run/analysis_stage.h"

#include "archive/archive_reader.h"
#include "archive/member_names.h"
#include "archive/work_files.h"

namespace lodrepack {

std::string ListedName(std::string_view stored_name) {
  std::string line = LowerName(stored_name);
  // A 12-byte name gets no NUL; "a.txt" (5 bytes) becomes "a.txt" plus one NUL.
  if (line.size() < NameSize) line += '\0';
  return line;
}

Analysis AnalysisStage(const ArchiveIndex& index, const std::filesystem::path& work_folder,
                       const FileMade& made) {
  auto names = ListWriter::Create(work_folder / NameList, made);
  auto raw_names = ListWriter::Create(work_folder / RawNameList, made);

  for (const IndexEntry& entry : index.entries) {
    // The raw list takes the whole name field as stored, unaltered.
    raw_names.AppendName({reinterpret_cast<const char*>(entry.name.data()), entry.name.size()});
    names.AppendName(ListedName(StoredName(entry.name)));
  }
  names.Close();
  raw_names.Close();
  return {index.header, index.entries};
}

}  // namespace lodrepack
