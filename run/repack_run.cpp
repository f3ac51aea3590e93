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
#include "run/folder_lock.h"
#include "run/folder_survey.h"
#include "run/index_stage.h"
#include "run/packing_stage.h"
#include "run/progress_meter.h"
#include "run/read_back.h"
#include "run/run_journal.h"
#include "run/settle_changes.h"
#include "run/temporary_output.h"
#include "run/unpacker_step.h"

namespace lodrepack {
namespace {

constexpr const char* Notice =
    "Данная программа предназначена для оптимизации LOD файлов. После запаковки его "
    "потребуеться переименовать LOD.LOD в нужный вам файл. Для этого вам требуеться разместить "
    "эту программу в папку с нужным вам файлом.";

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
  const PackingResult packed = PackingStage(
      {analysis.header, analysis.entries, source, folder, output.Create(), compressor, controls});
  if (packed != PackingResult::Packed) {
    dialogue.Warn(
        packed == PackingResult::InsufficientMemory ? "Insufficient memory" : "Buffer too small",
        "Compression Error");
    return false;
  }
  dialogue.Tell("Добавление файлов в архив завершено.Завершающие действия.", "3 Этап");
  const IndexInput index{analysis.header, static_cast<EntryCount>(analysis.entries.size()), folder,
                         output.path(), &output.file()};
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
  } catch (...) {
    failure =
        CurrentFailure(FailedText("обработать архив", DisplayName(chosen)),
                       "Не хватает памяти для работы с архивом «" + DisplayName(chosen) + "»");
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
