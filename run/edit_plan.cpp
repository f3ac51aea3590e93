#include "run/edit_plan.h"

#include <algorithm>
#include <map>
#include <optional>
#include <system_error>

#include "archive/compression_policy.h"
#include "archive/member_names.h"
#include "base/fault.h"
#include "base/plural.h"
#include "base/text.h"
#include "run/folder_survey.h"
#include "run/own_names.h"

namespace lodrepack {
namespace {

// The operation a refusal of a put path names.
constexpr const char* PutOperation = "взять файл";

// A name given for the new archive, as it will be stored, checked: the code page holds it, it
// fits the name field, and it may be a member's name. `shown` is how the user gave it.
std::string NewName(const std::filesystem::path& given, const Refusal& refuse) {
  const std::string shown = DisplayName(given);
  const std::optional<std::string> stored = PathToStoredName(given);
  if (!stored) refuse("имя «" + shown + "» нельзя записать буквами кодовой страницы архива");
  if (stored->size() > NameSize)
    refuse("имя «" + shown + "» длиннее " + Counted(NameSize, nouns::Bytes) +
           ", которые отводит имени оглавление архива");
  if (std::string problem = NameProblem(*stored); !problem.empty())
    refuse("имя «" + shown + "» не годится для элемента: " + problem);
  return LowerName(*stored);
}

// Each name an edit touches, once: a second change to a name is refused.
class TouchedNames {
 public:
  explicit TouchedNames(const Refusal& refuse) : refuse_(refuse) {}
  void Touch(const std::string& name, const std::string& change) {
    const auto [at, added] = touched_.try_emplace(name, change);
    if (!added)
      refuse_("имя «" + DisplayMemberName(name) + "» меняют два изменения: " + at->second + " и " +
              change);
  }

 private:
  const Refusal& refuse_;
  std::map<std::string, std::string> touched_;
};

// A user's file to put: a plain file, no link followed, that an archive can hold.
MemberOrigin PutFile(const std::filesystem::path& path, const Refusal& refuse) {
  const Refusal refuse_file{PutOperation, DisplayPath(path)};
  std::error_code error;
  const auto status = std::filesystem::symlink_status(path, error);
  if (status.type() != std::filesystem::file_type::regular) refuse_file("это не обычный файл");
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) refuse_file(ErrorCodeReason(error));
  if (size > MaxArchiveBytes)
    refuse_file("размер " + Counted(size, nouns::Bytes) + " больше, чем вмещает архив");
  MemberOrigin origin{.name = NewName(path.filename(), refuse), .file = path};
  origin.entry.size = static_cast<std::uint32_t>(size);
  return origin;
}

// The files a put path gives: the file itself, or a folder's plain files, by name. The run's own
// folder (the new archive's) holds the run's lock while it plans: that file is the run's, not the
// user's, and is left out.
std::vector<MemberOrigin> PutFiles(const std::filesystem::path& path,
                                   const std::filesystem::path& run_folder, const Refusal& refuse) {
  std::error_code error;
  const auto type = std::filesystem::symlink_status(path, error).type();
  if (type == std::filesystem::file_type::regular) return {PutFile(path, refuse)};
  const Refusal refuse_path{PutOperation, DisplayPath(path)};
  if (type != std::filesystem::file_type::directory)
    refuse_path(type == std::filesystem::file_type::not_found ? "такого файла или папки нет"
                                                              : "это не файл и не папка");
  const bool runs_folder = std::filesystem::equivalent(path, run_folder, error);
  error.clear();
  std::vector<std::filesystem::path> files;
  for (std::filesystem::directory_iterator it(path, error), end; !error && it != end;
       it.increment(error)) {
    if (runs_folder && LowerName(PathToUtf8(it->path().filename())) == LockName) continue;
    if (it->symlink_status(error).type() == std::filesystem::file_type::regular)
      files.push_back(it->path());
  }
  if (error) refuse_path("папку не удалось прочитать: " + ErrorCodeReason(error));
  std::sort(files.begin(), files.end());
  std::vector<MemberOrigin> origins;
  for (const auto& file : files) origins.push_back(PutFile(file, refuse));
  return origins;
}

// Puts a member: in place of the member of its name, or after the last.
void Put(MemberOrigin origin, std::vector<MemberOrigin>& members, EditCounts& counts) {
  const auto same = [&](const MemberOrigin& member) { return member.name == origin.name; };
  if (auto at = std::find_if(members.begin(), members.end(), same); at != members.end()) {
    *at = std::move(origin);
    ++counts.replaced;
  } else {
    members.push_back(std::move(origin));
    ++counts.added;
  }
}

}  // namespace

std::unique_ptr<EditPlan> PlanEdit(const EditRequest& request, const std::filesystem::path& archive,
                                   const Survey& survey) {
  const Refusal refuse{EditOperation, DisplayName(archive)};
  const ArchiveIndex& index = survey.index;
  auto plan = std::make_unique<EditPlan>();
  plan->source = File::OpenRead(archive);
  CheckArchiveUnchanged(plan->source, survey, archive);
  std::vector<MemberOrigin>& members = plan->members;
  for (std::size_t i = 0; i < index.entries.size(); ++i)
    members.push_back({.name = LowerName(StoredName(index.entries[i].name)),
                       .entry = index.entries[i],
                       .index = i,
                       .archive = &plan->source});
  const auto find = [&](const std::string& name) {
    return std::find_if(members.begin(), members.end(),
                        [&](const MemberOrigin& member) { return member.name == name; });
  };

  TouchedNames touched(refuse);
  for (const std::string& name : request.deletes) {
    const std::string stored = NewName(PathFromUtf8(name), refuse);
    touched.Touch(stored, "удаление");
    const auto at = find(stored);
    if (at == members.end()) refuse("элемента «" + DisplayText(name) + "» в архиве нет");
    members.erase(at);
    ++plan->counts.deleted;
  }
  for (const auto& [from, to] : request.renames) {
    const std::string old_name = NewName(PathFromUtf8(from), refuse);
    const std::string new_name = NewName(PathFromUtf8(to), refuse);
    if (new_name == old_name)
      refuse("«" + DisplayText(from) + "» и «" + DisplayText(to) +
             "» — одно имя: архив хранит имена строчными буквами");
    touched.Touch(old_name, "переименование");
    touched.Touch(new_name, "переименование");
    const auto at = find(old_name);
    if (at == members.end()) refuse("элемента «" + DisplayText(from) + "» в архиве нет");
    if (find(new_name) != members.end())
      refuse("элемент «" + DisplayText(to) + "» в архиве уже есть");
    at->name = new_name;
    ++plan->counts.renamed;
  }
  for (const auto& path : request.puts)
    for (MemberOrigin& origin : PutFiles(path, survey.output.parent_path(), refuse)) {
      touched.Touch(origin.name, "файл «" + DisplayPath(origin.file) + "»");
      Put(std::move(origin), members, plan->counts);
    }
  for (const auto& path : request.merges) {
    File& other = plan->merged.emplace_back(File::OpenRead(path));
    const ArchiveIndex merged = ReadArchiveIndex(other, {.names = true, .data = true});
    for (std::size_t i = 0; i < merged.entries.size(); ++i) {
      const std::string name = LowerName(StoredName(merged.entries[i].name));
      touched.Touch(name, "архив «" + DisplayPath(path) + "»");
      Put({.name = name, .entry = merged.entries[i], .index = i, .archive = &other}, members,
          plan->counts);
    }
  }

  if (members.size() > IndexCapacity)
    refuse("в оглавлении нового архива помещается не больше " + std::to_string(IndexCapacity) +
           " записей, а их было бы " + std::to_string(members.size()));
  // What the members not compressed here take is known now; the rest is told while packing.
  std::uint64_t data_end = DataAreaStart;
  for (const MemberOrigin& member : members)
    if (!IsPacked(member.name)) data_end += StoredLength(member.entry);
  if (data_end > MaxArchiveBytes)
    refuse("новый архив вырос бы больше " + std::to_string(MaxArchiveBytes) + " байт");
  plan->header = index.header;
  plan->header.bytes[EntryCountOffset] = static_cast<std::uint8_t>(members.size() & 0xFF);
  plan->header.bytes[EntryCountOffset + 1] = static_cast<std::uint8_t>(members.size() >> 8);
  return plan;
}

}  // namespace lodrepack
