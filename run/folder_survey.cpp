#include "run/folder_survey.h"

#include <algorithm>
#include <string_view>
#include <system_error>

#include "archive/member_names.h"
#include "archive/work_files.h"
#include "base/fault.h"
#include "base/plural.h"
#include "base/process.h"
#include "base/text.h"
#include "run/own_names.h"
#include "run/repack_run.h"

namespace lodrepack {
namespace {

// Files that nothing the run writes may turn out to be: the source archive, the program that runs
// and the unpacker, by file identity, so that links and other names are seen through.
class KeptFiles {
 public:
  KeptFiles(const std::filesystem::path& archive, const std::filesystem::path& unpacker) {
    for (const auto& path : {archive, RunningProgram()}) Keep(path);
    if (!unpacker.empty()) Keep(unpacker);
  }
  bool Holds(const std::optional<FileIdentity>& identity) const {
    return identity && std::find(kept_.begin(), kept_.end(), *identity) != kept_.end();
  }
  bool Holds(const std::filesystem::path& path) const { return Holds(IdentityOf(path)); }

 private:
  void Keep(const std::filesystem::path& path) {
    if (auto identity = IdentityOf(path)) kept_.push_back(*identity);
  }
  std::vector<FileIdentity> kept_;
};

// The source's index, checked as every source is, and the file it was read from.
Survey ReadSource(const std::filesystem::path& archive) {
  Survey survey;
  File source = File::OpenRead(archive);
  survey.archive_file = source.Identity();
  survey.index = ReadArchiveIndex(source, EveryIndexCheck);
  return survey;
}

// The unpacker the run starts, found now, so that a missing one is told before anything is
// asked; with the members taken from the source archive none is started, and none need be found.
std::filesystem::path Unpacker(MemberSource members) {
  if (members == MemberSource::UnpackedFiles) return FindProgram(UnpackerName);
  try {
    return FindProgram(UnpackerName);
  } catch (const Fault&) {
    return {};
  }
}

// A file in the run's way: one it can set aside now, by a rename, and give back at its end.
void Agree(Survey& survey, const std::filesystem::path& path) {
  const std::string name = DisplayName(AsItStands(path));
  if (std::string problem = RenameProblem(path); !problem.empty())
    throw Fault("отложить файл", name, problem);
  survey.in_the_way.push_back({path, EntryIdentity(path)});
}

// Each member: a size the new archive can hold, a name that is none of the run's own files, and
// nothing but plain files standing for it, in any case, which the run will replace.
void SurveyMembers(Survey& survey, const std::filesystem::path& folder, const KeptFiles& kept,
                   const Refusal& refuse) {
  MemberFiles files(folder);
  const std::uint64_t unit = AllocationUnit(folder);
  for (std::size_t i = 0; i < survey.index.entries.size(); ++i) {
    const IndexEntry& entry = survey.index.entries[i];
    const std::string name = StoredName(entry.name);
    // Its label, made only for a refusal.
    const auto member = [&] { return MemberLabel(i, entry); };
    if (entry.size > MaxArchiveBytes)
      refuse(member() + ": размер " + Counted(entry.size, nouns::Bytes) + " больше " +
             std::to_string(MaxArchiveBytes));
    survey.names.push_back(name);
    survey.total_size += entry.size;
    if (survey.members == MemberSource::SourceArchive) {
      survey.room_needed += StoredLength(entry);
      continue;
    }
    if (IsOwnName(name)) refuse(member() + " назван так же, как файл, который нужен для работы");
    if (std::string reason = files.Obstacle(name); !reason.empty())
      refuse(member() + ": " + reason);
    for (const auto& found : files.FindAll(name)) {
      if (kept.Holds(found))
        refuse(member() + " назван так же, как файл, который нужен для работы");
      Agree(survey, found);
    }
    // Each file takes whole units of the file system's room.
    survey.room_needed += (std::uint64_t{entry.size} + unit - 1) / unit * unit;
  }
}

// The run's own names: the work files and the temporary archive are set aside when something
// stands there (links too, which are moved, never followed), none may be anything but a plain
// file or a link, nor the archive or a program.
void SurveyOwnNames(Survey& survey, const std::filesystem::path& folder, const KeptFiles& kept,
                    const Refusal& refuse) {
  for (const std::string& name : CreatedNamesFor(survey.members)) {
    const std::filesystem::path path = folder / name;
    const Standing standing = WhatStands(path);
    if (const char* reason = InTheWay(standing, true)) throw Fault("создать файл", name, reason);
    if (kept.Holds(path)) refuse("файл «" + name + "» — это сам архив или программа");
    if (standing != Standing::Nothing) Agree(survey, path);
  }
}

// The new archive's name: nothing there, or a plain file or a link that the new archive replaces
// in one rename once it is whole and checked (a link is replaced, never followed), after the
// question; never a program, nor the archive but when the new archive is to take its place.
void SurveyOutput(Survey& survey, bool asked, const KeptFiles& kept, const Refusal& refuse) {
  const std::filesystem::path& path = survey.output;
  const std::string name = DisplayName(path);
  const Standing standing = WhatStands(path);
  if (const char* reason = InTheWay(standing, true)) throw Fault("заменить файл", name, reason);
  if (standing == Standing::Nothing) return;
  survey.in_place = asked && EntryIdentity(path) == survey.archive_file;
  if (kept.Holds(path) && !survey.in_place)
    refuse("«" + name + "» — это сам архив или программа; новый архив заменил бы его");
  if (std::string problem = MoveProblem(path); !problem.empty())
    throw Fault("заменить файл", name, problem);
  survey.older_output = true;
  survey.older_output_file = EntryIdentity(path);
  if (!survey.older_output_file)
    throw Fault("заменить файл", name, "система не говорит, что это за файл");
}

// Room for what the run writes: paths within the system's limit, and disk space for every member
// unpacked at once beside the new archive. The files set aside keep their room until the end.
void CheckRoom(Survey& survey, const std::filesystem::path& folder, const Refusal& refuse) {
  std::size_t longest_name = LongestOwnName;
  for (const std::string& name : survey.names) longest_name = std::max(longest_name, name.size());
  if (std::string problem = PathLengthProblem(folder, longest_name); !problem.empty())
    refuse(problem);
  std::error_code error;
  const auto space = std::filesystem::space(folder, error);
  survey.room_needed += DataAreaStart;
  const char* needs = survey.members == MemberSource::UnpackedFiles
                          ? ", а распакованным элементам и новому архиву нужно не меньше "
                          : ", а новому архиву нужно около ";
  if (!error && space.available < survey.room_needed)
    refuse("на диске свободно " + Counted(space.available, nouns::Bytes) + needs +
           std::to_string(survey.room_needed));
}

}  // namespace

void RefuseOwnName(const std::filesystem::path& archive, const std::filesystem::path& output) {
  const std::string name = LowerName(PathToUtf8(archive.filename()));
  const Refusal refuse{CheckArchiveOperation, DisplayName(archive)};
  if (name == OutputName && output.empty())
    refuse("новый архив пишется под этим же именем; переименуйте исходный архив");
  if (IsOwnName(name) && name != OutputName)
    refuse("под этим именем программа держит свой рабочий файл; переименуйте архив");
  const auto identity = IdentityOf(archive);
  const std::filesystem::path folder = archive.parent_path();
  for (const char* own : {LockName, JournalName})
    if (identity && IdentityOf(folder / own) == identity)
      refuse("это тот же файл, что «" + std::string(own) +
             "», рабочий файл программы; переименуйте архив");
}

Survey SurveyFolder(const std::filesystem::path& archive, const std::filesystem::path& folder,
                    MemberSource members, const std::filesystem::path& output) {
  const Refusal refuse{CheckArchiveOperation, DisplayName(archive)};
  Survey survey = ReadSource(archive);
  survey.members = members;
  survey.output = folder / (output.empty() ? std::filesystem::path(OutputName) : output);
  const KeptFiles kept(archive, Unpacker(members));
  SurveyMembers(survey, folder, kept, refuse);
  SurveyOwnNames(survey, folder, kept, refuse);
  SurveyOutput(survey, !output.empty(), kept, refuse);
  CheckRoom(survey, folder, refuse);
  return survey;
}

void CheckArchiveUnchanged(File& source, const Survey& survey, const std::filesystem::path& path) {
  const Refusal refuse{CheckArchiveOperation, DisplayName(path)};
  if (source.Identity() != survey.archive_file)
    refuse("под этим именем теперь другой файл, не тот, что был выбран");
  // An index the same as the one surveyed passes the same checks: they are run again only on an
  // index that differs, so that one that is no archive now is told as such.
  const auto same = [&survey](const ArchiveIndex& now) {
    return now.file_size == survey.index.file_size && now.header == survey.index.header &&
           now.entries == survey.index.entries;
  };
  if (same(ReadArchiveIndex(source, {}))) return;
  if (!same(ReadArchiveIndex(source, EveryIndexCheck))) refuse("архив изменили, пока шла упаковка");
}

}  // namespace lodrepack
