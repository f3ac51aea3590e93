#include "run/repack_run.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <optional>

#include "archive/archive_check.h"
#include "archive/member_names.h"
#include "archive/work_files.h"
#include "base/fault.h"
#include "base/file.h"
#include "base/file_identity.h"
#include "base/process.h"
#include "base/text.h"
#include "base/worker_pool.h"
#include "run/analysis_stage.h"
#include "run/folder_lock.h"
#include "run/index_stage.h"
#include "run/packing_stage.h"
#include "run/progress_meter.h"
#include "run/read_back.h"

namespace lodrepack {
namespace {

constexpr const char* Notice =
    "Данная программа предназначена для оптимизации LOD файлов. После запаковки его "
    "потребуеться переименовать LOD.LOD в нужный вам файл. Для этого вам требуеться разместить "
    "эту программу в папку с нужным вам файлом.";

// Removes the temporary output on every way out but success.
class TemporaryOutput {
 public:
  // A file or link left under the name (by a run that was stopped) goes first, so that the
  // output is never written through a link into some other file. A folder of that name is the
  // user's: it stays, and creating the output fails on it.
  explicit TemporaryOutput(std::filesystem::path path) : path_(std::move(path)) { RemoveOurs(); }
  // The file made goes again, if it is still what stands under the name; whatever was put
  // there in its place is not the run's to remove.
  ~TemporaryOutput() {
    if (kept_ || !created_) return;
    file_ = File();  // closed first: Windows removes no file that is open
    if (StillOurs()) RemoveOurs();
  }
  TemporaryOutput(const TemporaryOutput&) = delete;
  TemporaryOutput& operator=(const TemporaryOutput&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The file made empty under the name, open for writing and reading back: the stages use it
  // as it is, never by its name again.
  File& Create() {
    file_ = File::CreateForUpdate(path_);
    created_ = true;
    identity_ = file_.Identity();
    return file_;
  }
  File& file() { return file_; }
  // Puts the file in place of `target`, if it still stands under its name: what was put there
  // meanwhile is not made the new archive.
  void MoveTo(const std::filesystem::path& target) {
    if (!StillOurs())
      throw Fault("заменить файл", DisplayName(target),
                  "под именем «" + DisplayName(path_) + "» теперь другой файл, не новый архив");
    file_.Close();
    RenameOver(path_, target);
    kept_ = true;
  }

 private:
  void RemoveOurs() const {
    std::error_code ignored;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(path_, ignored)))
      std::filesystem::remove(path_, ignored);
  }

  // Whether what stands under the name is the file made (links followed).
  bool StillOurs() const { return identity_ && IdentityOf(path_) == identity_; }

  std::filesystem::path path_;
  File file_;
  std::optional<FileIdentity> identity_;  // of the file made
  bool created_ = false;
  bool kept_ = false;
};

// Names that the run itself writes in the folder; no member may stand under one of them.
bool IsOurName(const std::string& lower_name) {
  for (const char* name : WorkFiles)
    if (lower_name == name) return true;
  return lower_name == OutputName;
}

// The unpacker's temporary files: it removes them itself, unless it is killed.
bool IsUnpackerLeftover(const std::string& name) {
  return name.starts_with("~extract") && name.ends_with(".tmp");
}

// What a run finds in the archive's folder before it writes anything.
struct Survey {
  ArchiveIndex index;                        // the source's, as checked
  std::optional<FileIdentity> archive_file;  // the source's identity
  std::vector<std::string> names;            // the members' names as stored, in index order
  // The file standing for each member before the run, if any: it goes just before the unpacker
  // starts, if it is still that file.
  std::vector<std::optional<std::filesystem::path>> member_files;
  std::vector<std::optional<FileIdentity>> members_before;
  std::vector<std::string> unpacker_leftovers_before;
  // Files of the user's that the run will replace and then remove, members first, named as
  // they stand in the folder.
  std::size_t replaced = 0;
  std::string first_replaced;
  std::uint64_t total_size = 0;  // of all members

  void Replaces(const std::string& display_name) {
    if (replaced++ == 0) first_replaced = display_name;
  }
};

// Files that nothing the run writes may turn out to be: the source archive, the program that runs
// and the unpacker, by file identity, so that links and other names are seen through.
class KeptFiles {
 public:
  explicit KeptFiles(const std::filesystem::path& archive) {
    for (const auto& path : {archive, RunningProgram()}) Keep(path);
    try {
      Keep(FindProgram(UnpackerName));
    } catch (const Fault&) {
      // A missing unpacker is reported when the run starts it.
    }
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
Survey ReadSource(const std::filesystem::path& archive, const Refusal& refuse) {
  if (LowerName(PathToUtf8(archive.filename())) == OutputName)
    refuse("новый архив пишется под этим же именем; переименуйте исходный архив");
  Survey survey;
  File source = File::OpenRead(archive);
  survey.archive_file = source.Identity();
  survey.index = ReadArchiveIndex(source, EveryIndexCheck);
  return survey;
}

// Each member: a size the new archive can hold, a name that is none of the run's own files, and
// nothing but a plain file standing for it, which the run will replace.
void SurveyMembers(Survey& survey, const std::filesystem::path& folder, const KeptFiles& kept,
                   const Refusal& refuse) {
  MemberFiles files(folder);
  for (std::size_t i = 0; i < survey.index.entries.size(); ++i) {
    const IndexEntry& entry = survey.index.entries[i];
    const std::string name = StoredName(entry.name);
    const std::string member = MemberLabel(i, entry);
    if (entry.size > MaxArchiveBytes)
      refuse(member + ": размер " + std::to_string(entry.size) + " байт больше " +
             std::to_string(MaxArchiveBytes));
    const auto found = files.Find(name);
    const auto identity = found ? IdentityOf(*found) : std::nullopt;
    if (IsOurName(LowerName(name)) || kept.Holds(identity))
      refuse(member + " назван так же, как файл, который нужен для работы");
    if (std::string reason = files.Obstacle(name); !reason.empty()) refuse(member + ": " + reason);
    survey.names.push_back(name);
    survey.member_files.push_back(found);
    survey.members_before.push_back(identity);
    if (found) survey.Replaces(DisplayName(AsItStands(*found)));
    survey.total_size += entry.size;
  }
}

// The run's own names: the work files and the temporary archive are replaced when they are
// there, and the new archive replaces "lod.lod" once it is whole; none may be anything but a
// plain file or a link, nor the archive or a program.
void SurveyOwnNames(Survey& survey, const std::filesystem::path& folder, const FolderLock& lock,
                    const KeptFiles& kept, const Refusal& refuse) {
  std::vector<std::string> ours(WorkFiles.begin(), WorkFiles.end());
  ours.push_back(TemporaryOutputName);
  for (const std::string& name : ours) {
    const Standing standing = WhatStands(folder / name);
    if (const char* reason = InTheWay(standing, true)) throw Fault("создать файл", name, reason);
    if (kept.Holds(folder / name)) refuse("файл «" + name + "» — это сам архив или программа");
    if (standing != Standing::Nothing) survey.Replaces(name);
  }
  if (lock.found_existing()) survey.Replaces(LockName);
  const std::filesystem::path output = folder / OutputName;
  if (const char* reason = InTheWay(WhatStands(output), true))
    throw Fault("заменить файл", OutputName, reason);
  if (kept.Holds(output))
    refuse("«" + std::string(OutputName) +
           "» — это сам архив или программа; новый архив заменил бы его");
}

// Room for what the run writes: paths within the system's limit, and disk space for every member
// unpacked at once beside the new archive.
void CheckRoom(const Survey& survey, const std::filesystem::path& folder, const Refusal& refuse) {
  std::size_t longest_name = std::string_view(TemporaryOutputName).size();
  for (const std::string& name : survey.names) longest_name = std::max(longest_name, name.size());
  if (std::string problem = PathLengthProblem(folder, longest_name); !problem.empty())
    refuse(problem);
  std::error_code error;
  const auto space = std::filesystem::space(folder, error);
  const std::uint64_t needed = survey.total_size + DataAreaStart;
  if (!error && space.available < needed)
    refuse("на диске свободно " + std::to_string(space.available) + " байт, а распакованным " +
           "элементам и новому архиву нужно не меньше " + std::to_string(needed));
}

// The unpacker's temporary files already in the folder (a killed unpacker's): not the run's to
// remove.
std::vector<std::string> UnpackerLeftovers(const std::filesystem::path& folder) {
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& item : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = PathToUtf8(item.path().filename());
    if (IsUnpackerLeftover(name)) found.push_back(name);
  }
  return found;
}

// Finds every obstacle before the first file is written: an archive that the run could not
// repack, member names that are no plain file names or that would land on the source archive,
// the running program or the unpacker, anything but a plain file under a name the run writes,
// a folder path too long, a disk too small.
Survey SurveyFolder(const std::filesystem::path& archive, const std::filesystem::path& folder,
                    const FolderLock& lock) {
  const Refusal refuse{CheckArchiveOperation, DisplayName(archive)};
  Survey survey = ReadSource(archive, refuse);
  const KeptFiles kept(archive);
  SurveyMembers(survey, folder, kept, refuse);
  SurveyOwnNames(survey, folder, lock, kept, refuse);
  CheckRoom(survey, folder, refuse);
  survey.unpacker_leftovers_before = UnpackerLeftovers(folder);
  return survey;
}

// Takes away what a run that does not finish has written, once the unpacker has been started:
// the member files (no file stood under a member's name when it started), unless the unpacker
// failed and took them away itself; the work files once the stages have begun writing them; and
// what a killed unpacker left.
class Cleanup {
 public:
  Cleanup(const std::filesystem::path& folder, const Survey& survey)
      : folder_(folder), survey_(survey) {}
  ~Cleanup() {
    if (finished_) return;
    try {
      RemoveWritten();
    } catch (...) {
      // The run's own failure is what the user is told about.
    }
  }
  Cleanup(const Cleanup&) = delete;
  Cleanup& operator=(const Cleanup&) = delete;

  // The unpacker ended with a failure of its own: it took away every file it had written, and
  // whatever stands under a member's name now is not the run's.
  void UnpackerCleanedUp() { member_files_written_ = false; }
  void WorkFilesWritten() { work_files_written_ = true; }
  void Finished() { finished_ = true; }

 private:
  void RemoveWritten() const {
    std::error_code ignored;
    if (member_files_written_) {
      MemberFiles files(folder_);
      for (const std::string& name : survey_.names) {
        const auto found = files.Find(name);
        if (found && WhatStands(*found) == Standing::PlainFile)
          std::filesystem::remove(*found, ignored);
      }
    }
    if (work_files_written_)
      for (const char* name : WorkFiles)
        if (WhatStands(folder_ / name) == Standing::PlainFile)
          std::filesystem::remove(folder_ / name, ignored);
    for (const auto& item : std::filesystem::directory_iterator(folder_, ignored)) {
      const std::string name = PathToUtf8(item.path().filename());
      const auto& before = survey_.unpacker_leftovers_before;
      if (IsUnpackerLeftover(name) && std::find(before.begin(), before.end(), name) == before.end())
        std::filesystem::remove(item.path(), ignored);
    }
  }

  std::filesystem::path folder_;
  const Survey& survey_;
  bool member_files_written_ = true;
  bool work_files_written_ = false;
  bool finished_ = false;
};

// Checks that the archive open in `source` is the one the survey read: the same file, of the
// same size, with the same header and index. The run reads it again after the unpacker, and
// nothing may have changed it meanwhile.
void CheckArchiveUnchanged(File& source, const Survey& survey, const std::filesystem::path& path) {
  const Refusal refuse{CheckArchiveOperation, DisplayName(path)};
  if (source.Identity() != survey.archive_file)
    refuse("под этим именем теперь другой файл, не тот, что был выбран");
  const ArchiveIndex now = ReadArchiveIndex(source, EveryIndexCheck);
  if (now.file_size != survey.index.file_size || now.header != survey.index.header ||
      now.entries != survey.index.entries)
    refuse("архив изменили, пока шла упаковка");
}

// Just before the unpacker starts: checks that the archive and the files under the members'
// names are what the survey found, and then removes the files the user agreed to have replaced,
// so that the unpacker only creates files. Anything changed since the question is refused before
// a file is touched.
void ClearMemberNames(const std::filesystem::path& archive, const std::filesystem::path& folder,
                      Survey& survey) {
  {
    File source = File::OpenRead(archive);
    CheckArchiveUnchanged(source, survey, archive);
  }
  MemberFiles files(folder);
  for (std::size_t i = 0; i < survey.names.size(); ++i) {
    const auto found = files.Find(survey.names[i]);
    const auto identity = found ? IdentityOf(*found) : std::nullopt;
    if (found && identity != survey.members_before[i])
      throw Fault("заменить файл", DisplayName(AsItStands(*found)),
                  "файл появился или изменился после вопроса о замене; программа его не трогает");
  }
  for (std::size_t i = 0; i < survey.names.size(); ++i) {
    if (survey.member_files[i] && survey.members_before[i]) RemoveFile(*survey.member_files[i]);
    survey.members_before[i] = std::nullopt;
  }
}

// Member files that the packing could not delete (another program holds them open) are tried
// once more once the new archive is in place; those that still stand are told about.
void TellLeftBehind(Dialogue& dialogue, const std::filesystem::path& folder, const Survey& survey) {
  std::size_t left = 0;
  std::string first;
  MemberFiles files(folder);
  for (const std::string& name : survey.names) {
    const auto found = files.Find(name);
    if (!found || WhatStands(*found) != Standing::PlainFile) continue;
    std::error_code error;
    if (std::filesystem::remove(*found, error) || !error) continue;
    if (left++ == 0) first = "«" + DisplayName(AsItStands(*found)) + "»: " + ErrorCodeReason(error);
  }
  if (left == 0) return;
  dialogue.Warn("Новый архив «" + std::string(OutputName) + "» готов, но " + std::to_string(left) +
                    " распакованных файлов удалить не удалось (первый — " + first +
                    "). Удалите их сами, когда их отпустит другая программа.",
                "Внимание!");
}

// Why the unpacker failed. When its own message already says that unpacking this archive
// failed, and why, that is the message, so that the archive is named once; otherwise how it
// ended and what it wrote.
Fault UnpackerFailure(const std::filesystem::path& archive, const ProcessExit& exit) {
  std::string errors = exit.errors;
  while (!errors.empty() && (errors.back() == '\n' || errors.back() == '\r')) errors.pop_back();
  const std::string own = Fault(ExtractArchiveOperation, DisplayName(archive), "").what();
  if (exit.exited && errors.starts_with(own) && errors.find('\n') == std::string::npos)
    return Fault(ExtractArchiveOperation, DisplayName(archive),
                 DisplayText(errors.substr(own.size())));
  std::string reason =
      exit.exited ? std::string(UnpackerName) + " завершился с кодом " + std::to_string(exit.code)
                  : std::string(UnpackerName) + " прерван (сигнал или исключение " +
                        std::to_string(exit.code) + ")";
  return Fault(ExtractArchiveOperation, DisplayName(archive),
               errors.empty() ? reason : reason + ": " + DisplayText(errors));
}

// Waits for the unpacker to end; a stop asked for meanwhile ends it at once.
ProcessExit WaitForUnpacker(ChildProcess& unpacker, Dialogue& dialogue) {
  while (!unpacker.WaitFor(std::chrono::milliseconds(100))) {
    if (dialogue.StopRequested()) {
      unpacker.Kill();
      unpacker.Wait();
      throw RunStopped();
    }
  }
  return unpacker.Wait();
}

// The archive as the run works on it: absolute, in its ordinary form. One that is not there is
// told as such, named as the user gave it, not as a folder that cannot be locked.
std::filesystem::path ChosenArchive(const std::filesystem::path& chosen) {
  const std::filesystem::path archive = std::filesystem::absolute(OrdinaryPath(chosen));
  std::error_code error;
  if (!std::filesystem::exists(archive, error)) {
    try {
      File::OpenRead(archive);
    } catch (const Fault& fault) {
      throw Fault(fault.operation(), DisplayPath(chosen), fault.reason());
    }
  }
  return archive;
}

// Asks before files of the user's are replaced; false when the answer is no.
bool AgreedToReplace(Dialogue& dialogue, const Survey& survey, FolderLock& lock) {
  if (survey.replaced == 0) return true;
  const std::string question =
      "В папке архива уже есть файлы с именами его элементов или рабочих файлов программы (" +
      std::to_string(survey.replaced) + ", первый — «" + survey.first_replaced +
      "»). Программа заменит их, а затем удалит. Продолжить?";
  if (dialogue.AskYesNo(question, "Внимание!") == Answer::No) return false;
  lock.RemoveFileOnRelease(true);
  return true;
}

// Has the unpacker write every member into the folder, and waits for it.
void Unpack(Dialogue& dialogue, const std::filesystem::path& archive, Cleanup& cleanup,
            ProgressMeter& progress) {
  auto unpacker = dialogue.LaunchMinimized(Launch{
      UnpackerName, {std::filesystem::path("-x"), archive.filename()}, archive.parent_path()});
  progress.Start(RunStep::Unpacking, 0);
  dialogue.Tell(
      "Файлы распаковаваются, пожалуйста, подождите пока закроется командная строка, и нажмите "
      "ОК.",
      "2 Этап");
  const ProcessExit unpacked = WaitForUnpacker(*unpacker, dialogue);
  if (unpacked.exited && unpacked.code != 0) cleanup.UnpackerCleanedUp();
  if (dialogue.StopRequested()) throw RunStopped();
  if (!unpacked.exited || unpacked.code != 0) throw UnpackerFailure(archive, unpacked);
}

// The source, opened once after the unpacker and read through this one handle from then on,
// checked to be the archive surveyed.
File OpenSurveyed(const std::filesystem::path& archive, const Survey& survey) {
  File source = File::OpenRead(archive);
  CheckArchiveUnchanged(source, survey, archive);
  return source;
}

// The analysis stage, once the unpacker has ended: files of the user's under the work files'
// names go first (the user has agreed), so that the lists are new files and never written
// through a link. Then the box that says the packing begins, with the packing shown begun.
Analysis Analyse(Dialogue& dialogue, const std::filesystem::path& folder, const Survey& survey,
                 Cleanup& cleanup, ProgressMeter& progress) {
  cleanup.WorkFilesWritten();
  for (const char* name : WorkFiles) RemoveFile(folder / name);
  Analysis analysis = AnalysisStage(survey.index, folder);
  progress.Start(RunStep::Packing, survey.total_size);
  dialogue.Tell("Анализ файла завершен.Начало запаковки.", "3 Этап");
  return analysis;
}

// Packs the new archive into the temporary output, indexes it and reads it back against the
// source. False when compression warned, which the user has been told.
bool MakeNewArchive(Dialogue& dialogue, const Analysis& analysis, File& source,
                    const std::filesystem::path& folder, TemporaryOutput& output,
                    const Compressor& compressor, const StageControls& controls) {
  const PackingResult packed =
      PackingStage({analysis.header, analysis.entry_count, analysis.entries, source, folder,
                    output.Create(), compressor, controls});
  if (packed != PackingResult::Packed) {
    dialogue.Warn(
        packed == PackingResult::InsufficientMemory ? "Insufficient memory" : "Buffer too small",
        "Compression Error");
    return false;
  }
  dialogue.Tell("Добавление файлов в архив завершено.Завершающие действия.", "3 Этап");
  const IndexInput index{analysis.header, analysis.entry_count, folder, output.path(),
                         &output.file()};
  IndexStage(index);
  VerifyArchive(index, {source, analysis.entries}, controls);
  return true;
}

// Puts the new archive in place of "lod.lod" and removes the work files; a failure from here on
// says that the new archive is complete. Fills the report, if one is asked for.
void PutInPlace(TemporaryOutput& output, const std::filesystem::path& folder, const Survey& survey,
                RunReport* report) {
  const std::uint64_t output_bytes = output.file().Size();
  output.MoveTo(folder / OutputName);
  try {
    RemoveWorkFiles(folder);
  } catch (const Fault& fault) {
    throw Fault(fault.operation(), fault.file(),
                fault.reason() + ". Новый архив «" + OutputName + "» при этом готов и цел");
  }
  if (report == nullptr) return;
  *report = {.source_bytes = survey.index.file_size, .output_bytes = output_bytes};
  for (const std::string& name : survey.names)
    ++(IsPacked(LowerName(name)) ? report->compressed : report->carried);
}

RunOutcome Repack(Dialogue& dialogue, const std::filesystem::path& chosen,
                  const RunOptions& options) {
  const std::filesystem::path archive = ChosenArchive(chosen);
  const std::filesystem::path folder = archive.parent_path();
  FolderLock lock(folder);
  Survey survey = SurveyFolder(archive, folder, lock);
  if (!AgreedToReplace(dialogue, survey, lock)) return RunOutcome::Declined;

  dialogue.Tell("Начало распаковки файлов.", "1 Этап");
  ClearMemberNames(archive, folder, survey);
  // Declared before the unpacker, so that it cleans up only once the unpacker has ended.
  Cleanup cleanup(folder, survey);
  ProgressMeter progress(dialogue);
  Unpack(dialogue, archive, cleanup, progress);

  File source = OpenSurveyed(archive, survey);
  const Analysis analysis = Analyse(dialogue, folder, survey, cleanup, progress);
  TemporaryOutput output(folder / TemporaryOutputName);
  const StageControls controls{.threads = options.threads != 0 ? options.threads : DefaultThreads(),
                               .stop_requested = [&dialogue] { return dialogue.StopRequested(); },
                               .progress = &progress};
  if (!MakeNewArchive(dialogue, analysis, source, folder, output, options.compressor, controls))
    return RunOutcome::CompressionFailed;
  controls.StopIfAsked();
  PutInPlace(output, folder, survey, options.report);
  cleanup.Finished();
  TellLeftBehind(dialogue, folder, survey);
  dialogue.Tell("Все прошло успешно оптимизация завершена.", "Конец");
  return RunOutcome::Finished;
}

}  // namespace

RunOutcome RepackRun(Dialogue& dialogue, const RunOptions& options) {
  if (dialogue.AskYesNo(Notice, "Внимание!") == Answer::No) return RunOutcome::Declined;
  const std::filesystem::path chosen = dialogue.ChooseArchive("LOD-архивы|*.lod");
  if (chosen.empty()) return RunOutcome::Cancelled;

  // The one place where a run's faults are caught: each ends the run with one box.
  std::string failure;
  try {
    return Repack(dialogue, chosen, options);
  } catch (const RunStopped&) {
    return RunOutcome::Stopped;  // everything of the run's is gone again by now
  } catch (const Fault& fault) {
    failure = fault.what();
  } catch (const std::bad_alloc&) {
    failure = "Не хватает памяти для работы с архивом «" + DisplayName(chosen) + "»";
  } catch (const std::exception& error) {
    failure = "Не удалось обработать архив «" + DisplayName(chosen) + "»: " + error.what();
  } catch (...) {
    failure = "Не удалось обработать архив «" + DisplayName(chosen) + "»: непредвиденный сбой";
  }
  dialogue.Warn(failure, "Ошибка");
  return RunOutcome::Failed;
}

}  // namespace lodrepack
