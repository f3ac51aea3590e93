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
#include "base/plural.h"
#include "base/process.h"
#include "base/text.h"
#include "base/worker_pool.h"
#include "run/analysis_stage.h"
#include "run/folder_lock.h"
#include "run/index_stage.h"
#include "run/packing_stage.h"
#include "run/progress_meter.h"
#include "run/read_back.h"
#include "run/run_journal.h"
#include "run/settle_changes.h"

namespace lodrepack {
namespace {

constexpr const char* Notice =
    "Данная программа предназначена для оптимизации LOD файлов. После запаковки его "
    "потребуеться переименовать LOD.LOD в нужный вам файл. Для этого вам требуеться разместить "
    "эту программу в папку с нужным вам файлом.";

// The new archive while it is made: created new under its temporary name (the journal says so
// first), and written, indexed and read back through the one file made.
class TemporaryOutput {
 public:
  explicit TemporaryOutput(std::filesystem::path path) : path_(std::move(path)) {}

  const std::filesystem::path& path() const { return path_; }
  File& Create() {
    file_ = File::CreateExclusive(path_, true);
    identity_ = file_.Identity();
    return file_;
  }
  File& file() { return file_; }
  // Gives the file the name `target`, if it still stands under its own name and nothing stands
  // under `target`: what was put in either place meanwhile is neither made the new archive nor
  // replaced.
  void MoveTo(const std::filesystem::path& target) {
    if (!identity_ || IdentityOf(path_) != identity_)
      throw Fault("заменить файл", DisplayName(target),
                  "под именем «" + DisplayName(path_) + "» теперь другой файл, не новый архив");
    file_.Close();
    if (!RenameNoReplace(path_, target))
      throw Fault("заменить файл", DisplayName(target),
                  "под этим именем появился файл, о котором программа не спрашивала; она его не "
                  "трогает");
  }

 private:
  std::filesystem::path path_;
  File file_;
  std::optional<FileIdentity> identity_;  // of the file made
};

// Names that the run itself writes in the folder; no member may stand under one of them, nor may
// the archive.
bool IsOurName(const std::string& lower_name) {
  for (const char* name : WorkFiles)
    if (lower_name == name) return true;
  return lower_name == OutputName || lower_name == TemporaryOutputName || lower_name == LockName ||
         lower_name == JournalName || lower_name.starts_with(AsidePrefix);
}

// The names of the files the run writes: the work files, the temporary archive, "lod.lod".
std::vector<std::string> OwnOutputNames() {
  std::vector<std::string> names(WorkFiles.begin(), WorkFiles.end());
  names.push_back(TemporaryOutputName);
  names.push_back(OutputName);
  return names;
}

// A file of the user's that the run will set aside, and give back unless it finishes.
struct AgreedFile {
  std::filesystem::path path;
  std::optional<FileIdentity> identity;  // as the survey found it
};

// What a run finds in the archive's folder before it writes anything.
struct Survey {
  ArchiveIndex index;                        // the source's, as checked
  std::optional<FileIdentity> archive_file;  // the source's identity
  std::vector<std::string> names;            // the members' names as stored, in index order
  // Files of the user's that the run will replace, members first, as they stand in the folder.
  std::vector<AgreedFile> agreed;
  std::uint64_t total_size = 0;   // of all members
  std::uint64_t room_needed = 0;  // for every member unpacked at once and the new archive's start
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

// The archive may be none of the run's own files, by name or (a second name of one file) by
// identity: the run would take it for its own. Looked at before the folder is locked.
void RefuseOwnName(const std::filesystem::path& archive) {
  const std::string name = LowerName(PathToUtf8(archive.filename()));
  const Refusal refuse{CheckArchiveOperation, DisplayName(archive)};
  if (name == OutputName)
    refuse("новый архив пишется под этим же именем; переименуйте исходный архив");
  if (IsOurName(name))
    refuse("под этим именем программа держит свой рабочий файл; переименуйте архив");
  const auto identity = IdentityOf(archive);
  const std::filesystem::path folder = archive.parent_path();
  for (const char* own : {LockName, JournalName})
    if (identity && IdentityOf(folder / own) == identity)
      refuse("это тот же файл, что «" + std::string(own) +
             "», рабочий файл программы; переименуйте архив");
}

// The source's index, checked as every source is, and the file it was read from.
Survey ReadSource(const std::filesystem::path& archive) {
  Survey survey;
  File source = File::OpenRead(archive);
  survey.archive_file = source.Identity();
  survey.index = ReadArchiveIndex(source, EveryIndexCheck);
  return survey;
}

// A file the run would replace: one it can set aside now and remove once the new archive is in
// place.
void Agree(Survey& survey, const std::filesystem::path& path, const Refusal& refuse) {
  const std::string name = DisplayName(AsItStands(path));
  if (std::string problem = MoveProblem(path); !problem.empty())
    refuse("файл «" + name + "» нельзя заменить: " + problem);
  survey.agreed.push_back({path, IdentityOf(path)});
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
    const std::string member = MemberLabel(i, entry);
    if (entry.size > MaxArchiveBytes)
      refuse(member + ": размер " + Counted(entry.size, nouns::Bytes) + " больше " +
             std::to_string(MaxArchiveBytes));
    if (IsOurName(LowerName(name)))
      refuse(member + " назван так же, как файл, который нужен для работы");
    if (std::string reason = files.Obstacle(name); !reason.empty()) refuse(member + ": " + reason);
    for (const auto& found : files.FindAll(name)) {
      if (kept.Holds(found)) refuse(member + " назван так же, как файл, который нужен для работы");
      Agree(survey, found, refuse);
    }
    survey.names.push_back(name);
    survey.total_size += entry.size;
    // Each file takes whole units of the file system's room.
    survey.room_needed += (std::uint64_t{entry.size} + unit - 1) / unit * unit;
  }
}

// The run's own names: the work files, the temporary archive and "lod.lod" are set aside when
// something stands there (links too, which are moved, never followed), none may be anything but
// a plain file or a link, nor the archive or a program.
void SurveyOwnNames(Survey& survey, const std::filesystem::path& folder, const KeptFiles& kept,
                    const Refusal& refuse) {
  for (const std::string& name : OwnOutputNames()) {
    const std::filesystem::path path = folder / name;
    const Standing standing = WhatStands(path);
    if (const char* reason = InTheWay(standing, true))
      throw Fault(name == OutputName ? "заменить файл" : "создать файл", name, reason);
    if (kept.Holds(path)) {
      if (name == OutputName)
        refuse("«" + name + "» — это сам архив или программа; новый архив заменил бы его");
      refuse("файл «" + name + "» — это сам архив или программа");
    }
    if (standing != Standing::Nothing) Agree(survey, path, refuse);
  }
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
  if (!error && space.available < survey.room_needed)
    refuse("на диске свободно " + Counted(space.available, nouns::Bytes) + ", а распакованным " +
           "элементам и новому архиву нужно не меньше " + std::to_string(survey.room_needed));
}

// Finds every obstacle before the first file is written: an archive that the run could not
// repack, member names that are no plain file names or that would land on the source archive,
// the running program or the unpacker, anything but a plain file under a name the run writes, a
// file it could not set aside and remove, a folder path too long, a disk too small.
Survey SurveyFolder(const std::filesystem::path& archive, const std::filesystem::path& folder) {
  const Refusal refuse{CheckArchiveOperation, DisplayName(archive)};
  Survey survey = ReadSource(archive);
  const KeptFiles kept(archive);
  SurveyMembers(survey, folder, kept, refuse);
  SurveyOwnNames(survey, folder, kept, refuse);
  CheckRoom(survey, folder, refuse);
  return survey;
}

// Settles the run's changes on every way out but success, and keeps what could not be settled for
// the message that ends the run.
class SettleOnFailure {
 public:
  SettleOnFailure(RunJournal& journal, std::string& note) : journal_(journal), note_(note) {}
  ~SettleOnFailure() {
    if (done_) return;
    try {
      const Settled settled = SettleChanges(journal_);
      if (settled.completed)
        note_ = ". Новый архив «" + std::string(OutputName) + "» при этом уже на месте";
      if (settled.left != 0)
        note_ += ". Остались файлы, которые программа не трогает (" + std::to_string(settled.left) +
                 ", первый — " + settled.first_left + ")";
    } catch (...) {
      note_ = ". Журнал упаковки «" + std::string(JournalName) +
              "» остался; следующий запуск в этой папке вернёт её в прежний вид";
    }
  }
  SettleOnFailure(const SettleOnFailure&) = delete;
  SettleOnFailure& operator=(const SettleOnFailure&) = delete;

  void Done() { done_ = true; }

 private:
  RunJournal& journal_;
  std::string& note_;
  bool done_ = false;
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

// Everything that stands under a member's name, in any case, or under a name the run writes.
std::vector<std::filesystem::path> FilesInTheWay(const std::filesystem::path& folder,
                                                 const std::vector<std::string>& names) {
  std::vector<std::filesystem::path> found;
  MemberFiles files(folder);
  for (const std::string& name : names)
    for (auto& path : files.FindAll(name)) found.push_back(std::move(path));
  for (const std::string& name : OwnOutputNames())
    if (WhatStands(folder / name) != Standing::Nothing) found.push_back(folder / name);
  return found;
}

// A name of the run's for a file it sets aside, under which nothing stands.
std::filesystem::path AsideName(const std::filesystem::path& folder, unsigned& serial) {
  for (;; ++serial) {
    std::filesystem::path name = AsidePrefix + std::to_string(serial);
    if (WhatStands(folder / name) == Standing::Nothing) return name;
  }
}

// Just before the unpacker starts: checks that the archive and the files under the members' and
// the run's names are what the survey found, and then sets aside the files the user agreed to
// have replaced, so that the unpacker only creates files. Anything changed since the question is
// refused before a file is touched.
void SetAsideAgreed(const std::filesystem::path& archive, const std::filesystem::path& folder,
                    const Survey& survey, RunJournal& journal) {
  {
    File source = File::OpenRead(archive);
    CheckArchiveUnchanged(source, survey, archive);
  }
  for (const auto& path : FilesInTheWay(folder, survey.names)) {
    const auto identity = IdentityOf(path);
    const auto same = [&](const AgreedFile& agreed) {
      return agreed.path == path && agreed.identity == identity;
    };
    if (std::none_of(survey.agreed.begin(), survey.agreed.end(), same))
      throw Fault("заменить файл", DisplayName(AsItStands(path)),
                  "файл появился или изменился после вопроса о замене; программа его не трогает");
  }
  std::vector<SetAsideFile> aside;
  unsigned serial = 0;
  for (const auto& agreed : survey.agreed)
    aside.push_back({agreed.path.filename(), AsideName(folder, ++serial)});
  journal.SetAside(aside);
  for (const auto& file : aside)
    if (!RenameNoReplace(folder / file.name, folder / file.aside))
      throw Fault("переименовать файл", DisplayName(file.name),
                  "под именем «" + DisplayName(file.aside) + "» появился другой файл");
  SyncFolder(folder);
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
bool AgreedToReplace(Dialogue& dialogue, const Survey& survey) {
  if (survey.agreed.empty()) return true;
  const std::string question =
      "В папке архива уже есть файлы с именами его элементов или рабочих файлов программы (" +
      std::to_string(survey.agreed.size()) + ", первый — «" +
      DisplayName(AsItStands(survey.agreed.front().path)) +
      "»). Программа заменит их, а затем удалит. Продолжить?";
  return dialogue.AskYesNo(question, "Внимание!") == Answer::Yes;
}

// Has the unpacker write every member into the folder, and waits for it. However it ends, what
// it wrote is judged by the rule of what the run may take away, never by what it says of itself.
void Unpack(Dialogue& dialogue, const std::filesystem::path& archive, RunJournal& journal,
            ProgressMeter& progress) {
  journal.Unpacking();
  auto unpacker = dialogue.LaunchMinimized(Launch{
      UnpackerName, {std::filesystem::path("-x"), archive.filename()}, archive.parent_path()});
  progress.Start(RunStep::Unpacking, 0);
  dialogue.Tell(
      "Файлы распаковаваются, пожалуйста, подождите пока закроется командная строка, и нажмите "
      "ОК.",
      "2 Этап");
  const ProcessExit unpacked = WaitForUnpacker(*unpacker, dialogue);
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

// The analysis stage, once the unpacker has ended; the journal says first which files the run is
// about to create, all of them new. Then the box that says the packing begins, with the packing
// shown begun.
Analysis Analyse(Dialogue& dialogue, const std::filesystem::path& folder, const Survey& survey,
                 RunJournal& journal, ProgressMeter& progress) {
  std::vector<std::filesystem::path> created(WorkFiles.begin(), WorkFiles.end());
  created.emplace_back(TemporaryOutputName);
  journal.Creates(created);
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

// Gives the new archive the name "lod.lod"; what stood there was set aside, and what stands
// there now is not replaced.
void PlaceNewArchive(TemporaryOutput& output, const std::filesystem::path& folder,
                     RunJournal& journal) {
  journal.Placing();
  output.MoveTo(folder / OutputName);
  SyncFolder(folder);
}

// Completes the run's changes once the new archive is in place: the work files, the files set
// aside and any member file left go. A failure here says that the new archive is in place; what
// stays is told. Fills the report, if one is asked for.
void CompleteRun(Dialogue& dialogue, RunJournal& journal, const Survey& survey,
                 std::uint64_t output_bytes, RunReport* report) {
  Settled settled;
  try {
    settled = SettleChanges(journal);
  } catch (const Fault& fault) {
    throw Fault(fault.operation(), fault.file(),
                fault.reason() + ". Новый архив «" + OutputName + "» при этом готов и цел");
  }
  if (settled.left != 0) {
    const char* them = settled.left == 1 ? "его" : "их";
    dialogue.Warn("Новый архив «" + std::string(OutputName) + "» готов, но удалить не удалось " +
                      Counted(settled.left, {"файл", "файла", "файлов"}) + " (" +
                      (settled.left == 1 ? "" : "первый — ") + settled.first_left + "). Удалите " +
                      them + " сами, когда " + them + " отпустит другая программа.",
                  "Внимание!");
  }
  if (report == nullptr) return;
  *report = {.source_bytes = survey.index.file_size, .output_bytes = output_bytes};
  for (const std::string& name : survey.names)
    ++(IsPacked(LowerName(name)) ? report->compressed : report->carried);
}

// Settles what a killed run left in the folder, whose lock this run holds, and says so.
void SettleKilledRun(Dialogue& dialogue, const std::filesystem::path& folder) {
  const auto journal = ReadJournal(folder);
  if (!journal) return;
  const Settled settled = SettleChanges(folder, *journal);
  if (std::string told = settled.Told(); !told.empty()) dialogue.Warn(told, "Внимание!");
}

RunOutcome Repack(Dialogue& dialogue, const std::filesystem::path& chosen,
                  const RunOptions& options, std::string& note) {
  const std::filesystem::path archive = ChosenArchive(chosen);
  const std::filesystem::path folder = archive.parent_path();
  RefuseOwnName(archive);
  FolderLock lock(folder);
  SettleKilledRun(dialogue, folder);
  const Survey survey = SurveyFolder(archive, folder);
  if (!AgreedToReplace(dialogue, survey)) return RunOutcome::Declined;

  dialogue.Tell("Начало распаковки файлов.", "1 Этап");
  RunJournal journal(folder, archive.filename());
  SettleOnFailure settle(journal, note);
  SetAsideAgreed(archive, folder, survey, journal);
  ProgressMeter progress(dialogue);
  Unpack(dialogue, archive, journal, progress);

  File source = OpenSurveyed(archive, survey);
  const Analysis analysis = Analyse(dialogue, folder, survey, journal, progress);
  TemporaryOutput output(folder / TemporaryOutputName);
  const StageControls controls{.threads = options.threads != 0 ? options.threads : DefaultThreads(),
                               .stop_requested = [&dialogue] { return dialogue.StopRequested(); },
                               .progress = &progress};
  if (!MakeNewArchive(dialogue, analysis, source, folder, output, options.compressor, controls))
    return RunOutcome::CompressionFailed;
  controls.StopIfAsked();
  source = File();  // closed before the source's folder is settled
  const std::uint64_t output_bytes = output.file().Size();
  PlaceNewArchive(output, folder, journal);
  settle.Done();
  CompleteRun(dialogue, journal, survey, output_bytes, options.report);
  dialogue.Tell("Все прошло успешно оптимизация завершена.", "Конец");
  return RunOutcome::Finished;
}

}  // namespace

RunOutcome RepackRun(Dialogue& dialogue, const RunOptions& options) {
  if (dialogue.AskYesNo(Notice, "Внимание!") == Answer::No) return RunOutcome::Declined;
  const std::filesystem::path chosen = dialogue.ChooseArchive("LOD-архивы|*.lod");
  if (chosen.empty()) return RunOutcome::Cancelled;

  // The one place where a run's faults are caught: each ends the run with one box, which says
  // too what settling the run's changes could not give back.
  std::string failure;
  std::string note;
  try {
    return Repack(dialogue, chosen, options, note);
  } catch (const RunStopped&) {
    if (note.empty()) return RunOutcome::Stopped;  // everything of the run's is gone again
    dialogue.Warn("Упаковка прервана" + note + ".", "Внимание!");
    return RunOutcome::Stopped;
  } catch (const Fault& fault) {
    failure = fault.what();
  } catch (const std::bad_alloc&) {
    failure = "Не хватает памяти для работы с архивом «" + DisplayName(chosen) + "»";
  } catch (const std::exception& error) {
    failure = "Не удалось обработать архив «" + DisplayName(chosen) + "»: " + error.what();
  } catch (...) {
    failure = "Не удалось обработать архив «" + DisplayName(chosen) + "»: непредвиденный сбой";
  }
  dialogue.Warn(failure + note, "Ошибка");
  return RunOutcome::Failed;
}

void RecoverFolder(Dialogue& dialogue, const std::filesystem::path& folder) {
  if (WhatStands(folder / JournalName) == Standing::Nothing) return;
  std::optional<FolderLock> lock;
  try {
    lock.emplace(folder);
  } catch (const Fault&) {
    return;  // a run at work there, or a folder that cannot be locked: the run will say
  }
  SettleKilledRun(dialogue, folder);
}

}  // namespace lodrepack
