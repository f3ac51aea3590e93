#include "run/analysis_stage.h"

#include "archive/archive_check.h"
#include "archive/member_names.h"
#include "archive/work_files.h"

namespace lodrepack {

bool IsPacked(std::string_view lower_name) {
  for (auto extension : PackedExtensions)
    if (lower_name.ends_with(extension)) return true;
  return false;
}

Analysis AnalysisStage(const std::filesystem::path& archive,
                       const std::filesystem::path& work_folder) {
  auto names = ListWriter::Create(work_folder / NameList);
  auto raw_names = ListWriter::Create(work_folder / RawNameList);
  const ArchiveIndex index = ReadArchiveIndex(archive);

  for (const IndexEntry& entry : index.entries) {
    raw_names.AppendName({reinterpret_cast<const char*>(entry.name.data()), entry.name.size()});
    std::string line = LowerName(StoredName(entry.name));
    if (line.size() < NameSize) line += '\0';
    names.AppendName(line);
  }
  names.Close();
  raw_names.Close();
  return {index.header, CountEntries(index.header)};
}

}  // namespace lodrepack
