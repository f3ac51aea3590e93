#include "run/repack_run.h"

#include <new>
#include <optional>

#include "archive/archive_check.h"
#include "archive/fault.h"
#include "archive/file.h"
#include "archive/member_names.h"
#include "archive/work_files.h"
#include "run/analysis_stage.h"
#include "run/index_stage.h"
#include "run/worker_pool.h"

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
  ~TemporaryOutput() {
    if (!kept_) RemoveOurs();
  }
  TemporaryOutput(const TemporaryOutput&) = delete;
  TemporaryOutput& operator=(const TemporaryOutput&) = delete;

  const std::filesystem::path& path() const { return path_; }
  void MoveTo(const std::filesystem::path& target) {
    RenameOver(path_, target);
    kept_ = true;
  }

 private:
  void RemoveOurs() const {
    std::error_code ignored;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(path_, ignored)))
      std::filesystem::remove(path_, ignored);
  }

  std::filesystem::path path_;
  bool kept_ = false;
};

// Names that the run itself writes in the folder; no member may stand under one of them.
bool IsOurName(const std::string& lower_name) {
  for (const char* name : WorkFiles)
    if (lower_name == name) return true;
  return lower_name == OutputName;
}

// Reads the archive's header and names before anything is touched, and refuses what the run
// could not repack safely. Returns the number of members whose files already stand in the
// folder, and the first of them.
struct Existing {
  std::size_t count = 0;
  std::string first;
};

Existing CheckArchive(const std::filesystem::path& archive, const std::filesystem::path& folder) {
  const ArchiveIndex index = ReadArchiveIndex(archive);
  CheckEntryCapacity(index, archive);
  CheckMemberNames(index, archive);
  if (LowerName(PathToUtf8(archive.filename())) == OutputName)
    throw Fault("проверить архив", DisplayName(archive),
                "новый архив пишется под этим же именем; переименуйте исходный архив");
  Existing existing;
  MemberFiles files(folder);
  for (std::size_t i = 0; i < index.entries.size(); ++i) {
    const std::string name = StoredName(index.entries[i].name);
    const std::string lower = LowerName(name);
    const auto found = files.Find(name);
    std::error_code error;
    if (IsOurName(lower) || (found && std::filesystem::equivalent(*found, archive, error)))
      throw Fault("проверить архив", DisplayName(archive),
                  "элемент " + std::to_string(i + 1) + " «" + DisplayMemberName(name) +
                      "» назван так же, как файл, который нужен для работы");
    if (found && existing.count++ == 0) existing.first = DisplayMemberName(name);
  }
  return existing;
}

std::string UnpackerFailure(const ProcessExit& exit) {
  std::string errors = exit.errors;
  while (!errors.empty() && (errors.back() == '\n' || errors.back() == '\r')) errors.pop_back();
  std::string reason =
      exit.exited ? std::string(UnpackerName) + " завершился с кодом " + std::to_string(exit.code)
                  : std::string(UnpackerName) + " прерван (сигнал или исключение " +
                        std::to_string(exit.code) + ")";
  return errors.empty() ? reason : reason + ": " + errors;
}

RunOutcome Repack(Dialogue& dialogue, const std::filesystem::path& chosen,
                  const RunOptions& options) {
  const std::filesystem::path archive = std::filesystem::absolute(chosen);
  const std::filesystem::path folder = archive.parent_path();
  const std::filesystem::path bare_name = archive.filename();

  const Existing existing = CheckArchive(archive, folder);
  if (existing.count > 0 &&
      dialogue.AskYesNo("В папке архива уже есть файлы с именами его элементов (" +
                            std::to_string(existing.count) + ", первый — «" + existing.first +
                            "»). Перезаписать их?",
                        "Внимание!") == Answer::No)
    return RunOutcome::Declined;

  dialogue.Tell("Начало распаковки файлов.", "1 Этап");
  auto unpacker = dialogue.LaunchMinimized(
      Launch{UnpackerName, {std::filesystem::path("-x"), bare_name}, folder});
  dialogue.Tell(
      "Файлы распаковаваются, пожалуйста, подождите пока закроется командная строка, и нажмите "
      "ОК.",
      "2 Этап");
  const ProcessExit unpacked = unpacker->Wait();
  if (!unpacked.exited || unpacked.code != 0)
    throw Fault("распаковать архив", DisplayName(archive), UnpackerFailure(unpacked));

  const Analysis analysis = AnalysisStage(archive, folder);
  dialogue.Tell("Анализ файла завершен.Начало запаковки.", "3 Этап");

  TemporaryOutput output(folder / TemporaryOutputName);
  const unsigned threads = options.threads != 0 ? options.threads : DefaultThreads();
  const PackingResult packed = PackingStage(
      {analysis.header, analysis.entry_count, folder, output.path(), options.compressor, threads});
  if (packed != PackingResult::Packed) {
    dialogue.Warn(
        packed == PackingResult::InsufficientMemory ? "Insufficient memory" : "Buffer too small",
        "Compression Error");
    return RunOutcome::CompressionFailed;
  }
  dialogue.Tell("Добавление файлов в архив завершено.Завершающие действия.", "3 Этап");

  const IndexInput index{analysis.header, analysis.entry_count, folder, output.path()};
  IndexStage(index);
  VerifyArchive(index, threads);
  output.MoveTo(folder / OutputName);
  RemoveWorkFiles(folder);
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
  } catch (const Fault& fault) {
    failure = fault.what();
  } catch (const std::bad_alloc&) {
    failure = "Не хватает памяти для работы с архивом «" + DisplayName(chosen) + "»";
  } catch (const std::exception& error) {
    failure = "Не удалось обработать архив «" + DisplayName(chosen) + "»: " + error.what();
  }
  dialogue.Warn(failure, "Ошибка");
  return RunOutcome::Failed;
}

}  // namespace lodrepack
