#include "base/process.h"

#include <optional>

#include "base/fault.h"
#include "base/process_platform.h"
#include "base/text.h"

namespace lodrepack {

std::filesystem::path OwnFolder() {
  const std::filesystem::path self = RunningProgram();
  // Never the current folder in its place: that is the archive's, where any file could stand.
  if (self.empty())
    throw Fault("найти папку программы", "lodrepack",
                "система не сказала, где лежит программа; запустите её по полному пути");
  return self.parent_path();
}

std::filesystem::path FindProgram(const std::string& program) {
  const std::filesystem::path name = PathFromUtf8(program);
  std::vector<std::filesystem::path> candidates{OwnFolder() / name};
  // Only absolute folders: the program is never taken from the current folder.
  for (const auto& folder : process_platform::SearchFolders())
    if (folder.is_absolute()) candidates.push_back(folder / name);
  std::optional<std::string> refusal;
  for (const auto& candidate : candidates) {
    const auto problem = process_platform::CannotRun(candidate);
    if (problem && problem->empty()) return candidate;
    if (problem && !refusal) refusal = DisplayPath(candidate) + ": " + *problem;
  }
  throw Fault("запустить программу", program,
              refusal ? *refusal : "её нет ни рядом с lodrepack, ни в папках поиска программ");
}

}  // namespace lodrepack
