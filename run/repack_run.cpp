#include "run/repack_run.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <optional>

#include "archive/archive_reader.h"
#include "archive/compression_policy.h"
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
#include "run/extract_run.h"
#include "run/folder_changes.h"
#include "run/folder_lock.h"
#include "run/folder_survey.h"
#include "run/index_stage.h"
#include "run/packing_stage.h"
#include "run/progress_meter.h"
#include "run/read_back.h"
#include "run/run_journal.h"
#include "run/setting_aside.h"
#include "run/temporary_output.h"
#include "run/unpacker_step.h"

namespace lodrepack {
namespace {

constexpr const char* Notice =
    "Данная программа предназначена для оптимизации LOD файлов. После запаковки его "
    "потребуеться переименовать LOD.LOD в нужный вам файл. Для этого вам требуеться разместить "
    "эту программу в папку с нужным вам файлом.";

// Refuses a name with nothing under it and a folder, named as the user gave them: reading such
// a name as a file would say neither plainly (on Windows a folder is "access denied"). Whatever
// else keeps the name from being read is told when it is opened.
void RefuseNoFile(const std::filesystem::path& path, const std::filesystem::path& given) {
  std::error_code error;
  const std::filesystem::file_type type = std::filesystem::status(path, error).type();
  if (type == std::filesystem::file_type::not_found)
    throw Fault(OpenArchiveOperation, DisplayPath(given), NoSuchArchive);
  if (type == std::filesystem::file_type::directory)
    throw Fault(OpenArchiveOperation, DisplayPath(given), ArchiveIsAFolder);
}

// The archive as the run works on it: absolute, in its ordinary form.
std::filesystem::path ChosenArchive(const std::filesystem::path& chosen) {
  const std::filesystem::path archive = std::filesystem::absolute(OrdinaryPath(chosen));
  RefuseNoFile(archive, chosen);
  return archive;
}

constexpr const char* OutputOperation = "записать новый архив";

// Where the new archive goes, and so where the run keeps its lock, its journal and the new archive
// under its temporary name: "lod.lod" in the archive's folder when nothing is asked; else the path
// asked for, in the archive's folder or in another that stands. One of the run's own names is
// refused.
struct OutputPlace {
  std::filesystem::path folder;  // the run's folder
  std::filesystem::path name;    // in it; empty for "lod.lod"
};

OutputPlace OutputPlaceFor(const std::filesystem::path& archive_folder,
                           const std::filesystem::path& asked) {
  if (asked.empty()) return {archive_folder, {}};
  const Refusal refuse{OutputOperation, DisplayPath(asked)};
  const std::filesystem::path path = std::filesystem::absolute(OrdinaryPath(asked));
  if (!path.has_filename() || path.filename() == "." || path.filename() == "..")
    refuse("это имя папки, а не файла");
  const std::string name = LowerName(PathToUtf8(path.filename()));
  if (IsOwnName(name) && name != OutputName)
    refuse("под этим именем программа держит свой рабочий файл");
  const std::filesystem::path folder = path.parent_path();
  std::error_code error;
  if (std::filesystem::equivalent(folder, archive_folder, error))
    return {archive_folder, path.filename()};
  const std::filesystem::file_type type = std::filesystem::status(folder, error).type();
  if (type == std::filesystem::file_type::not_found)
    refuse("нет папки «" + DisplayPath(folder) + "», в которой его записать");
  if (type != std::filesystem::file_type::directory)
    refuse(type == std::filesystem::file_type::none
               ? "папку «" + DisplayPath(folder) +
                     "» не удалось прочитать: " + ErrorCodeReason(error)
               : "«" + DisplayPath(folder) + "» — не папка");
  return {folder, path.filename()};
}

// Asks before an older "lod.lod" (or the file under the name asked for) is replaced, and tells of
// the other files in the run's way that they are set aside while it works and given back after
// it; false when the answer is no.
bool AgreedToReplace(Dialogue& dialogue, const Survey& survey, const std::string& in_folder) {
  const std::string output = DisplayName(survey.output);
  const std::string question =
      survey.in_place
          ? "Новый архив займёт место самого исходного архива «" + output +
                "», когда будет готов и проверен. Продолжить?"
          : in_folder + " уже есть файл «" + output + "». Новый архив заменит его. Продолжить?";
  if (survey.older_output && dialogue.AskYesNo(question, "Внимание!") == Answer::No) return false;
  std::vector<std::filesystem::path> in_the_way;
  for (const auto& file : survey.in_the_way) in_the_way.push_back(file.path);
  if (in_the_way.empty()) return true;
  dialogue.Tell(
      in_folder + " уже есть файлы с именами его элементов или рабочих файлов программы (" +
          std::to_string(in_the_way.size()) + ", первый — «" +
          DisplayName(AsItStands(in_the_way.front())) +
          "»). Пока идёт упаковка, программа отложит их под другими именами, а затем вернёт на "
          "место.",
      "Внимание!");
  return true;
}

// What an edit changes, said before the new archive is made.
std::string EditText(const EditCounts& counts) {
  std::string text = "Новый архив собирается из исходного с изменениями: заменено " +
                     Counted(counts.replaced, nouns::Members) + ", добавлено " +
                     Counted(counts.added, nouns::Members) + ", удалено " +
                     Counted(counts.deleted, nouns::Members) + ", переименовано " +
                     Counted(counts.renamed, nouns::Members) + ".";
  return text;
}

// The source, opened once after the unpacker and read through this one handle from then on,
// checked to be the archive surveyed.
File OpenSurveyed(const std::filesystem::path& archive, const Survey& survey) {
  File source = File::OpenRead(archive);
  CheckArchiveUnchanged(source, survey, archive);
  return source;
}

// What tells the journal of each file the run makes, once made.
FileMade Recording(RunJournal& journal) {
  return [&journal](const std::filesystem::path& path, const FileIdentity& identity) {
    journal.Made(path.filename(), identity);
  };
}

// The analysis stage, once the unpacker has ended; the journal says first which files the run is
// about to create, all of them new, and then each file made. With the members taken from the source
// archive, no list is written: the packing takes the index as the survey read it, and the run
// creates only the new archive. Then the box that says the packing begins, with the packing shown
// begun.
Analysis Analyse(Dialogue& dialogue, const std::filesystem::path& folder, const Survey& survey,
                 const EditPlan* plan, RunJournal& journal, ProgressMeter& progress) {
  const std::vector<std::string> created = CreatedNamesFor(survey.members);
  journal.Creates({created.begin(), created.end()});
  Analysis analysis = survey.members == MemberSource::UnpackedFiles
                          ? AnalysisStage(survey.index, folder, Recording(journal))
                          : Analysis{survey.index.header, survey.index.entries};
  std::uint64_t total = survey.total_size;
  if (plan != nullptr) {
    total = 0;
    for (const MemberOrigin& member : plan->members) total += member.entry.size;
  }
  progress.Start(RunStep::Packing, total);
  dialogue.Tell("Анализ файла завершен.Начало запаковки.", "3 Этап");
  return analysis;
}

// Packs the new archive into the temporary output, indexes it and reads it back against the
// source. The journal is told of each file made, and that the unpacker's files are gone once the
// packing has removed every one. False when compression warned, which the user has been told.
bool MakeNewArchive(Dialogue& dialogue, const Analysis& analysis, File& source,
                    const std::filesystem::path& folder, MemberSource members, const EditPlan* plan,
                    TemporaryOutput& output, RunJournal& journal, const Compressor& compressor,
                    const StageControls& controls) {
  const std::vector<MemberOrigin>* origins = plan != nullptr ? &plan->members : nullptr;
  const ArchiveHeader& header = plan != nullptr ? plan->header : analysis.header;
  std::vector<IndexEntry> written;
  std::size_t files_left = 0;
  const PackingResult packed = PackingStage({.header = header,
                                             .entries = analysis.entries,
                                             .source = source,
                                             .work_folder = folder,
                                             .output = output.Create(Recording(journal)),
                                             .compressor = compressor,
                                             .controls = controls,
                                             .members = members,
                                             .origins = origins,
                                             .written = &written,
                                             .made = Recording(journal),
                                             .files_left = &files_left});
  if (packed != PackingResult::Packed) {
    dialogue.Warn(
        packed == PackingResult::InsufficientMemory ? "Insufficient memory" : "Buffer too small",
        "Compression Error");
    return false;
  }
  if (journal.contents().unpacking && files_left == 0) journal.Packed();
  dialogue.Tell("Добавление файлов в архив завершено.Завершающие действия.", "3 Этап");
  const IndexInput index{.header = header,
                         .entry_count = static_cast<EntryCount>(written.size()),
                         .work_folder = folder,
                         .output = output.path(),
                         .open = &output.file(),
                         .entries = members == MemberSource::SourceArchive ? &written : nullptr};
  IndexStage(index);
  VerifyArchive(index, {source, analysis.entries, origins}, controls);
  return true;
}

// Gives the new archive its name, "lod.lod" or the one asked for, in one rename that replaces
// what stood there: only the very file the user was asked about, or nothing if nothing stood
// there; anything else put there since is not replaced.
void PlaceNewArchive(TemporaryOutput& output, std::uint64_t size, const Survey& survey,
                     RunJournal& journal) {
  const std::string name = DisplayName(survey.output);
  if (!output.identity())
    throw Fault("заменить файл", name, "система не говорит, какой файл — новый архив");
  const bool unchanged =
      WhatStands(survey.output) == Standing::Nothing
          ? !survey.older_output
          : survey.older_output && EntryIdentity(survey.output) == survey.older_output_file;
  if (!unchanged)
    throw Fault("заменить файл", name,
                "под этим именем появился или сменился файл, о котором программа не спрашивала; "
                "она его не трогает");
  journal.Placing(*output.identity(), size, survey.output.filename());
  output.ReplaceTo(survey.output);
  SyncFolder(survey.output.parent_path());
}

// Completes the run's changes once the new archive is in place: the work files go, the files set
// aside come back, an older "lod.lod" goes. What stays is told, and that the new archive is in
// place. Fills the report, if one is asked for.
void CompleteRun(Dialogue& dialogue, RunJournal& journal, File& archive, const Survey& survey,
                 const EditPlan* plan, std::uint64_t output_bytes, RunReport* report) {
  Settled settled;
  try {
    settled = SettleChanges(journal, {.decision = Decision::Complete, .archive = &archive});
  } catch (const Fault& fault) {
    throw Fault(
        fault.operation(), fault.file(),
        fault.reason() + ". Новый архив «" + DisplayName(survey.output) + "» при этом готов и цел");
  }
  if (!settled.stays.empty())
    dialogue.Warn("Новый архив «" + DisplayName(survey.output) +
                      "» готов, но не всё в папке удалось вернуть как было. " +
                      settled.StaysText() + ".",
                  "Внимание!");
  if (report == nullptr) return;
  *report = {.output = survey.output.filename(),
             .source_bytes = survey.index.file_size,
             .output_bytes = output_bytes};
  if (plan != nullptr) {
    for (const MemberOrigin& member : plan->members)
      ++(IsPacked(member.name) ? report->compressed : report->carried);
    return;
  }
  for (const std::string& name : survey.names)
    ++(IsPacked(LowerName(name)) ? report->compressed : report->carried);
}

// Takes the folder's lock. A folder that cannot be locked while a killed run's journal waits
// there is told with what that run left set aside, and that a copy of the folder would not do:
// the journal is of this folder alone.
void LockFolder(std::optional<FolderLock>& lock, const std::filesystem::path& folder) {
  try {
    lock.emplace(folder);
  } catch (const FolderBusy&) {
    throw;
  } catch (const Fault& fault) {
    std::optional<JournalContents> journal;
    try {
      journal = ReadJournal(folder);
    } catch (const Fault&) {
      // A journal that cannot be read is told when the folder can be locked.
    }
    if (!journal) throw;
    throw Fault(fault.operation(), fault.file(),
                fault.reason() + ". В папке остался журнал прерванной упаковки архива «" +
                    DisplayName(journal->archive) +
                    "», и программа не может его довершить. Журнал действует только в этой папке: "
                    "не копируйте её, а дайте программе писать здесь, и она вернёт всё на место. " +
                    SetAsideText(*journal));
  }
}

// Settles what a killed run left in the folder, whose lock this run holds; `told` says what it
// did, for the user (empty when there was nothing to do). False when something of it stays, and
// with it the journal.
bool SettleKilledRun(const std::filesystem::path& folder, std::string& told) {
  auto journal = RunJournal::Resume(folder);
  if (!journal) return true;
  const Settled settled = SettleChanges(*journal);
  told = settled.Told();
  return !settled.journal_kept;
}

// A run refused for its archive in a folder where a killed run's journal waits (the archive
// renamed since, say) settles that journal first, so that the user hears of it and of what it
// set aside; whatever stops the settling is told, and the refusal goes on.
std::filesystem::path ChosenArchiveSettlingFirst(Dialogue& dialogue,
                                                 const std::filesystem::path& chosen) {
  try {
    return ChosenArchive(chosen);
  } catch (const Fault&) {
    const std::filesystem::path folder =
        std::filesystem::absolute(OrdinaryPath(chosen)).parent_path();
    if (WhatStands(folder / JournalName) == Standing::Nothing) throw;
    try {
      std::optional<FolderLock> lock;
      LockFolder(lock, folder);
      std::string told;
      SettleKilledRun(folder, told);
      lock.reset();
      if (!told.empty()) dialogue.Warn(told, "Внимание!");
    } catch (const Fault& fault) {
      dialogue.Warn(fault.what(), "Внимание!");
    }
    throw;
  }
}

RunOutcome Repack(Dialogue& dialogue, const std::filesystem::path& chosen,
                  const RunOptions& options, std::string& note) {
  const std::filesystem::path archive = ChosenArchiveSettlingFirst(dialogue, chosen);
  const MemberSource members =
      options.edits != nullptr ? MemberSource::SourceArchive : options.members;
  // The run works in the new archive's folder: the archive's own, unless asked for another. The
  // unpacker writes into the archive's folder, so only a run without it works in another.
  const OutputPlace place = OutputPlaceFor(archive.parent_path(), options.output);
  const std::filesystem::path& folder = place.folder;
  const bool elsewhere = folder != archive.parent_path();
  if (elsewhere && members == MemberSource::UnpackedFiles)
    throw Fault(OutputOperation, DisplayPath(options.output),
                "в другую папку новый архив пишется, только когда элементы берутся прямо из "
                "архива (--direct) или архив изменяется");
  RefuseOwnName(archive, place.name);
  // A killed run beside the archive is settled first, as a start there would: this run only
  // reads that folder, but the user hears what was left there and gets it back. What stops the
  // settling there is told, and does not stop this run.
  if (elsewhere) {
    try {
      RecoverFolder(dialogue, archive.parent_path());
    } catch (const Fault& fault) {
      dialogue.Warn(fault.what(), "Внимание!");
    }
  }
  std::optional<FolderLock> lock;
  LockFolder(lock, folder);
  std::string told;
  const bool settled = SettleKilledRun(folder, told);
  if (!told.empty()) dialogue.Warn(told, "Внимание!");
  if (!settled)
    throw Fault("начать упаковку в папке", DisplayName(folder),
                std::string("в ней остался журнал прерванной упаковки «") + JournalName +
                    "», которую программа не смогла довершить; сначала верните на место то, о "
                    "чём она сказала");
  const Survey survey = SurveyFolder(archive, folder, members, place.name);
  if (survey.in_place && members == MemberSource::UnpackedFiles)
    throw Fault("заменить файл", DisplayName(archive),
                "сам исходный архив новый может заменить, только когда элементы берутся прямо из "
                "архива (--direct) или архив изменяется");
  const std::unique_ptr<EditPlan> plan =
      options.edits != nullptr ? PlanEdit(*options.edits, archive, survey) : nullptr;
  // An archive handed to the front end has been looked at whole: only now the notice.
  if (!options.archive.empty() && dialogue.AskYesNo(Notice, "Внимание!") == Answer::No)
    return RunOutcome::Declined;
  const std::string in_folder =
      elsewhere ? "В папке «" + DisplayPath(folder) + "»" : std::string("В папке архива");
  if (!AgreedToReplace(dialogue, survey, in_folder)) return RunOutcome::Declined;

  const bool unpacked = members == MemberSource::UnpackedFiles;
  if (plan != nullptr)
    dialogue.Tell(EditText(plan->counts), "Изменение");
  else if (unpacked)
    dialogue.Tell("Начало распаковки файлов.", "1 Этап");
  else
    dialogue.Tell(
        "Элементы берутся прямо из архива: распаковщик не запускается, и в папке не "
        "появится ни распакованных, ни рабочих файлов.",
        "Без распаковки");
  // The archive held open from here on, so that what the unpacker wrote can be told by its members'
  // bytes whatever becomes of the archive's name.
  File held = File::OpenRead(archive);
  CheckArchiveUnchanged(held, survey, archive);
  RunJournal journal =
      RunJournal::Begin(folder, archive, static_cast<std::uint32_t>(survey.index.entries.size()),
                        survey.index.file_size);
  SettleOnFailure settle(journal, held, note);
  SetAside(archive, survey, journal);
  ProgressMeter progress(dialogue);
  if (unpacked) Unpack(dialogue, archive, journal, progress);

  File source = OpenSurveyed(archive, survey);
  const Analysis analysis = Analyse(dialogue, folder, survey, plan.get(), journal, progress);
  TemporaryOutput output(folder / TemporaryOutputName);
  const StageControls controls{.threads = options.threads != 0 ? options.threads : DefaultThreads(),
                               .stop_requested = [&dialogue] { return dialogue.StopRequested(); },
                               .progress = &progress};
  if (!MakeNewArchive(dialogue, analysis, source, folder, members, plan.get(), output, journal,
                      options.compressor, controls))
    return RunOutcome::CompressionFailed;
  controls.StopIfAsked();
  source = File();  // closed before the source's folder is settled
  // Windows replaces no file that is open, and the file the new archive replaces may be one the
  // run read: the archive itself, put in place, or an archive merged (an older "lod.lod", say).
  // Every read is done by now.
  if (survey.in_place) held = File();
  if (plan != nullptr) {
    plan->source = File();
    for (File& merged : plan->merged) merged = File();
  }
  const std::uint64_t output_bytes = output.file().Size();
  PlaceNewArchive(output, output_bytes, survey, journal);
  settle.Done();
  CompleteRun(dialogue, journal, held, survey, plan.get(), output_bytes, options.report);
  // In another folder the new archive is named by the path asked for, so that the summary does not
  // seem to name the archive itself.
  if (elsewhere && options.report != nullptr) options.report->output = options.output;
  dialogue.Tell("Все прошло успешно оптимизация завершена.", "Конец");
  return RunOutcome::Finished;
}

}  // namespace

ArchiveIndex CheckGivenArchive(const std::filesystem::path& archive) {
  const std::filesystem::path path = OrdinaryPath(archive);
  RefuseNoFile(path, archive);
  return ReadArchiveIndex(path, {.names = true, .data = true});
}

bool GivenArchiveTaken(Dialogue& dialogue, const std::filesystem::path& archive) {
  std::string failure;
  try {
    CheckGivenArchive(archive);
    return true;
  } catch (...) {
    failure =
        CurrentFailure(FailedText(CheckArchiveOperation, DisplayName(archive)),
                       "Не хватает памяти для работы с архивом «" + DisplayName(archive) + "»");
  }
  dialogue.Warn(failure, "Ошибка");
  return false;
}

RunOutcome RepackRun(Dialogue& dialogue, const RunOptions& options) {
  // An archive handed to the front end is the run's at once, and the notice comes once the run
  // has found nothing to refuse (Repack); otherwise the notice, then the file dialog.
  std::filesystem::path chosen = options.archive;
  if (chosen.empty()) {
    if (dialogue.AskYesNo(Notice, "Внимание!") == Answer::No) return RunOutcome::Declined;
    chosen = dialogue.ChooseArchive("LOD-архивы|*.lod");
    if (chosen.empty()) return RunOutcome::Cancelled;
  }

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
  } catch (...) {
    failure =
        CurrentFailure(FailedText("обработать архив", DisplayName(chosen)),
                       "Не хватает памяти для работы с архивом «" + DisplayName(chosen) + "»");
  }
  dialogue.Warn(failure + note, "Ошибка");
  return RunOutcome::Failed;
}

bool RecoverFolder(Dialogue& dialogue, const std::filesystem::path& folder) {
  if (!RecoverExtract(dialogue, folder)) return false;
  if (WhatStands(folder / JournalName) == Standing::Nothing) {
    TakeAwayLeftLock(folder);
    return true;
  }
  std::string told;
  bool settled = true;
  {
    std::optional<FolderLock> lock;
    try {
      LockFolder(lock, folder);
    } catch (const FolderBusy&) {
      return true;  // a run at work there settles its own changes
    }
    settled = SettleKilledRun(folder, told);
  }
  // Told once the lock is let go, so that a run started in the folder while the box is up is not
  // refused; the run that follows this start takes the lock again.
  if (!told.empty()) dialogue.Warn(told, "Внимание!");
  return settled;
}

}  // namespace lodrepack
