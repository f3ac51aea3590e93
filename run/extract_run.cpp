#include "run/extract_run.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>

#include "archive/archive_reader.h"
#include "archive/member_names.h"
#include "archive/member_writing.h"
#include "base/fault.h"
#include "base/file.h"
#include "base/ordered_pipeline.h"
#include "base/text.h"
#include "base/worker_pool.h"
#include "run/extract_journal.h"
#include "run/folder_lock.h"
#include "run/own_names.h"
#include "run/progress_meter.h"
#include "run/repack_run.h"

namespace lodrepack {
namespace {

// The journal's records of the files made are forced to the disk once this long has passed since
// they last were: each costs a wait for the disk, and a power cut leaves at most
// this long's files unrecorded (they stay, as files the settling cannot tell for the run's).
constexpr std::chrono::milliseconds SyncEvery{1000};

constexpr const char* FolderOperation = "распаковать архив в папку";

// A member as it will be written.
struct Planned {
  IndexEntry entry;
  std::string name;  // as stored
  std::string display_name;
};

// The members asked for, in index order: all, or those named, each matched without regard to
// case. A name the archive lacks is refused naming it.
std::vector<Planned> Choose(const ArchiveIndex& index,
                            const std::vector<std::filesystem::path>& named,
                            const std::string& archive_name) {
  std::vector<bool> chosen(index.entries.size(), named.empty());
  for (const auto& given : named) {
    const std::string lowered = LowerName(PathToStoredName(given).value_or(std::string()));
    bool found = false;
    for (std::size_t i = 0; i < index.entries.size(); ++i) {
      if (LowerName(StoredName(index.entries[i].name)) != lowered || lowered.empty()) continue;
      chosen[i] = found = true;
    }
    if (!found)
      throw Fault(ExtractMemberOperation, DisplayText(PathToUtf8(given)),
                  "в архиве «" + archive_name + "» нет такого элемента");
  }
  std::vector<Planned> plan;
  for (std::size_t i = 0; i < index.entries.size(); ++i) {
    if (!chosen[i]) continue;
    const std::string name = StoredName(index.entries[i].name);
    plan.push_back({index.entries[i], name, DisplayMemberName(name)});
  }
  return plan;
}

// The folder, made when it is missing; whether this run made it. Its parent must be there.
bool MakeFolder(const std::filesystem::path& folder, const std::filesystem::path& given) {
  const Standing standing = WhatStands(folder);
  if (standing == Standing::Folder) return false;
  if (standing != Standing::Nothing) {
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) return false;  // a link to a folder
    throw Fault(FolderOperation, DisplayPath(given), "под этим именем стоит не папка");
  }
  std::error_code error;
  if (!std::filesystem::is_directory(folder.parent_path(), error))
    throw Fault(FolderOperation, DisplayPath(given),
                "нет папки «" + DisplayPath(folder.parent_path()) + "», в которой её создать");
  if (!std::filesystem::create_directory(folder, error) || error)
    throw Fault("создать папку", DisplayPath(given),
                error ? ErrorCodeReason(error) : "папка появилась, пока программа её создавала");
  return true;
}

// Removes the folder the run made when the run does not finish: once its lock is let go, and only
// if nothing is left in it.
class MadeFolder {
 public:
  explicit MadeFolder(std::filesystem::path folder) : folder_(std::move(folder)) {}
  ~MadeFolder() {
    if (!made_ || kept_) return;
    std::error_code ignored;
    std::filesystem::remove(folder_, ignored);  // refuses a folder that is not empty
  }
  MadeFolder(const MadeFolder&) = delete;
  MadeFolder& operator=(const MadeFolder&) = delete;

  void Made() { made_ = true; }
  bool made() const { return made_; }
  void Keep() { kept_ = true; }

 private:
  std::filesystem::path folder_;
  bool made_ = false;
  bool kept_ = false;
};

// Takes the folder's lock, refused in the extract's own words: the lock's own speak of a repack,
// and the run at work there may be a repack or another extract.
void LockToExtract(std::optional<FolderLock>& lock, const std::filesystem::path& folder) {
  try {
    lock.emplace(folder);
  } catch (const FolderBusy& busy) {
    throw FolderBusy(FolderOperation, busy.file(),
                     "в этой папке уже работает другая упаковка или распаковка; дождитесь её "
                     "конца");
  } catch (const Fault& refused) {
    throw Fault(FolderOperation, refused.file(), refused.reason());
  }
}

// Whether the folder holds nothing but the run's lock.
bool EmptyButLock(const std::filesystem::path& folder) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    if (entry.path().filename() != LockName) return false;
  return !error;
}

// Settles what a killed extract left in the folder, whose lock this run holds, and says so. A
// Fault when something of it stays that the journal must keep.
void SettleKilledExtract(Dialogue& dialogue, const std::filesystem::path& folder,
                         MadeFolder& made) {
  auto journal = ExtractJournal::Resume(folder);
  if (!journal) return;
  const ExtractSettled settled = SettleExtract(*journal);
  if (std::string told = settled.Told(folder); !told.empty()) dialogue.Warn(told, "Внимание!");
  if (settled.journal_kept)
    throw Fault(FolderOperation, DisplayName(folder),
                std::string("в ней остался журнал прерванной распаковки «") + ExtractJournalName +
                    "», которую программа не смогла довершить");
  // A folder the killed run made, and that holds nothing of anyone's, is this run's to take away.
  if (settled.folder_made && EmptyButLock(folder)) made.Made();
}

// Why a member's file cannot be created in the folder: something stands under its name, in any
// case.
std::string AlreadyThere(const std::filesystem::path& file) {
  return "в папке уже есть файл «" + DisplayName(AsItStands(file)) +
         "»; распаковка не заменяет файлы";
}

// Refuses, before anything is written, a member whose name is taken in the folder.
void CheckFolder(const std::filesystem::path& folder, const std::vector<Planned>& plan) {
  if (WhatStands(folder / JournalName) != Standing::Nothing)
    throw Fault(FolderOperation, DisplayName(folder),
                std::string("в ней остался журнал прерванной упаковки «") + JournalName +
                    "»; сначала запустите в ней упаковку, чтобы программа довершила её");
  std::size_t longest = 0;
  MemberFiles files(folder);
  for (const Planned& member : plan) {
    if (std::string reason = files.Obstacle(member.name); !reason.empty())
      throw Fault(ExtractMemberOperation, member.display_name, reason);
    if (const auto found = files.Find(member.name))
      throw Fault(ExtractMemberOperation, member.display_name, AlreadyThere(*found));
    longest = std::max(longest, member.name.size());
  }
  if (std::string problem = PathLengthProblem(folder, longest); !problem.empty())
    throw Fault(FolderOperation, DisplayName(folder), problem);
}

// Takes the run's files away by its journal on every way out but success, and keeps what could
// not be taken away for the message that ends the run.
class SettleOnFailure {
 public:
  SettleOnFailure(ExtractJournal& journal, std::string& note) : journal_(journal), note_(note) {}
  ~SettleOnFailure() {
    if (done_) return;
    try {
      const ExtractSettled settled = SettleExtract(journal_, {.next_start = false});
      if (!settled.stays.empty()) note_ = ". " + settled.StaysText();
    } catch (const Fault& fault) {
      note_ = ". " + std::string(fault.what());
    } catch (...) {
      note_ = ". Журнал распаковки «" + std::string(ExtractJournalName) +
              "» остался; следующая распаковка в эту папку уберёт её файлы";
    }
  }
  SettleOnFailure(const SettleOnFailure&) = delete;
  SettleOnFailure& operator=(const SettleOnFailure&) = delete;

  void Done() { done_ = true; }

 private:
  ExtractJournal& journal_;
  std::string& note_;
  bool done_ = false;
};

// The journal as the workers share it: each records the files it makes, while the run's own thread
// forces the records to the disk from time to time.
class SharedJournal {
 public:
  explicit SharedJournal(ExtractJournal& journal) : journal_(journal) {}

  void Made(const std::vector<MadeFile>& files) {
    if (files.empty()) return;
    const std::lock_guard lock(mutex_);
    journal_.Made(files);
  }
  // Forces the records to the disk once SyncEvery has passed since they last were.
  void SyncNow() {
    if (std::chrono::steady_clock::now() - synced_ < SyncEvery) return;
    const std::lock_guard lock(mutex_);
    journal_.Sync();
    synced_ = std::chrono::steady_clock::now();
  }

 private:
  ExtractJournal& journal_;
  std::mutex mutex_;
  std::chrono::steady_clock::time_point synced_ = std::chrono::steady_clock::now();
};

// Below this many members, and this many bytes of them, one thread does all the work.
constexpr std::size_t MembersForThreads = 64;
constexpr std::uint64_t BytesForThreads = std::uint64_t{16} << 20;
// Members are written in batches of at most this many, and of this many bytes unless one member
// alone holds more: the files of a batch are made without their names, recorded in the journal
// with one write, and only then named and written.
constexpr std::size_t BatchMembers = 32;
constexpr std::uint64_t BatchBytes = 128 << 10;
// Batches go to the workers in groups of about this many bytes, and at most this many for each
// thread wait to be settled: they hold no memory while they do.
constexpr std::size_t GroupBytes = 256 << 10;
constexpr std::size_t InFlightBatchesPerThread = 16;

// A batch of members: plan[first] up to plan[end].
struct Batch {
  std::size_t first = 0;
  std::size_t end = 0;
  std::uint64_t bytes = 0;
};

// Writes the batch's members' files. Each file is made first (without its name where the system
// can), then all are recorded in the journal at once, and only then does each get its name and
// its content; a file the system can only make under its name is recorded at once. A fault
// names the first member in index order that fails: members after one whose file cannot be made
// are not begun, and the files of a batch not yet named go with it.
void WriteBatch(const Batch& batch, const std::vector<Planned>& plan,
                const std::filesystem::path& folder, SharedJournal& journal, File& archive,
                MemberWriter& writer) {
  const std::size_t count = batch.end - batch.first;
  std::vector<File> files(count);
  std::vector<std::filesystem::path> paths;
  std::vector<MadeFile> made;
  paths.reserve(count);
  made.reserve(count);
  std::exception_ptr failed;
  for (std::size_t i = 0; i < count; ++i) {
    const Planned& member = plan[batch.first + i];
    paths.push_back(MemberPath(folder, member.name));
    try {
      FileIdentity identity;
      bool named = false;
      if (!File::CreateUnclaimed(paths[i], files[i], member.display_name, identity, named))
        throw Fault(ExtractMemberOperation, member.display_name, AlreadyThere(paths[i]));
      if (named)
        journal.Made({{member.name, identity}});
      else
        made.push_back({member.name, identity});
    } catch (...) {
      failed = std::current_exception();
      files.resize(i);
      break;
    }
  }
  journal.Made(made);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const Planned& member = plan[batch.first + i];
    const auto remade = [&](const FileIdentity& identity) {
      journal.Made({{member.name, identity}});
    };
    if (!files[i].Claim(remade))
      throw Fault(ExtractMemberOperation, member.display_name, AlreadyThere(paths[i]));
    writer.Write(archive, member.entry, member.display_name, files[i]);
    files[i].Close();
    CheckWrittenSize(paths[i], member.entry.size, member.display_name);
  }
  if (failed) std::rethrow_exception(failed);
}

// Writes every member's file, on several threads when the members are many, each reading the
// archive through a handle of its own; every name is announced in the journal by then (Begin).
// Whatever fails, the first member in index order that does is the one reported, and no work is
// running once this returns or throws.
void WriteMembers(File& archive, const std::filesystem::path& folder,
                  const std::vector<Planned>& plan, ExtractJournal& journal, Dialogue& dialogue,
                  ProgressMeter& progress) {
  SharedJournal shared(journal);
  std::uint64_t bytes = 0;
  for (const Planned& member : plan) bytes += member.entry.size;
  const bool few = plan.size() < MembersForThreads && bytes < BytesForThreads;
  const unsigned threads = static_cast<unsigned>(
      std::min<std::size_t>(few ? 1 : DefaultThreads(), std::max<std::size_t>(plan.size(), 1)));
  // Each further handle must be on the very file whose index was read through the first.
  std::vector<File> inputs;
  inputs.push_back(std::move(archive));
  while (inputs.size() < threads) {
    inputs.push_back(File::OpenRead(inputs.front().path()));
    if (!inputs.back().Identity() || inputs.back().Identity() != inputs.front().Identity())
      throw Fault(OpenArchiveOperation, DisplayName(inputs.front().path()),
                  "архив заменили, пока программа его читала");
  }
  std::vector<std::optional<MemberWriter>> writers(threads);
  std::size_t next = 0;
  auto take = [&](Batch& batch) -> std::optional<ItemLoad> {
    if (next == plan.size()) return std::nullopt;
    if (dialogue.StopRequested()) throw RunStopped();
    batch = {next, next, 0};
    while (batch.end < plan.size() && batch.end - batch.first < BatchMembers &&
           (batch.end == batch.first || batch.bytes + plan[batch.end].entry.size <= BatchBytes))
      batch.bytes += plan[batch.end++].entry.size;
    next = batch.end;
    return ItemLoad{.bytes = 0, .work = static_cast<std::size_t>(batch.bytes)};
  };
  auto write = [&](Batch& batch, unsigned worker) {
    if (!writers[worker]) writers[worker].emplace();
    WriteBatch(batch, plan, folder, shared, inputs[worker], *writers[worker]);
  };
  auto done = [&](Batch& batch) {
    progress.Add(batch.bytes);
    shared.SyncNow();
    return true;
  };
  const PipelineLimits limits = {.items = InFlightBatchesPerThread * threads,
                                 .group_bytes = GroupBytes};
  RunOrderedPipeline<Batch>(threads, limits, take, write, done);
}

ExtractReport Extract(Dialogue& dialogue, const ExtractRequest& request, std::string& note) {
  const std::filesystem::path archive_path =
      std::filesystem::absolute(OrdinaryPath(request.archive));
  // The folder by its own name, whatever ends the path given ("out/", ".").
  std::filesystem::path folder = std::filesystem::absolute(OrdinaryPath(request.folder));
  if (!folder.has_filename() || folder.filename() == ".") folder = folder.parent_path();
  // The archive read through one handle from its index to its last member.
  CheckGivenArchive(request.archive);
  File archive = File::OpenRead(archive_path);
  const ArchiveIndex index = ReadArchiveIndex(archive, {.names = true, .data = true});
  const std::vector<Planned> plan = Choose(index, request.members, DisplayName(request.archive));

  MadeFolder made(folder);
  if (MakeFolder(folder, request.folder)) made.Made();
  std::optional<FolderLock> lock;
  LockToExtract(lock, folder);
  SettleKilledExtract(dialogue, folder, made);
  CheckFolder(folder, plan);
  if (dialogue.StopRequested()) throw RunStopped();

  // Every file about to be created is in the journal, forced to the disk, before the first is.
  std::vector<AnnouncedFile> announced;
  for (const Planned& member : plan) announced.push_back({member.name, member.entry.size});
  ExtractJournal journal = ExtractJournal::Begin(folder, made.made(), announced);
  SettleOnFailure settle(journal, note);
  ProgressMeter progress(dialogue);
  ExtractReport report;
  for (const Planned& member : plan) report.bytes += member.entry.size;
  report.files = plan.size();
  progress.Start(RunStep::Unpacking, report.bytes);
  WriteMembers(archive, folder, plan, journal, dialogue, progress);
  settle.Done();
  journal.Finish();
  made.Keep();
  return report;
}

}  // namespace

bool RecoverExtract(Dialogue& dialogue, const std::filesystem::path& folder) {
  if (WhatStands(folder / ExtractJournalName) == Standing::Nothing) return true;
  ExtractSettled settled;
  {
    std::optional<FolderLock> lock;
    try {
      lock.emplace(folder);
    } catch (const FolderBusy&) {
      return true;  // a run at work there settles its own
    }
    auto journal = ExtractJournal::Resume(folder);
    if (!journal) return true;
    settled = SettleExtract(*journal);
  }
  // Told once the lock is let go: a run started in the folder while the box is up is not refused.
  if (std::string told = settled.Told(folder); !told.empty()) dialogue.Warn(told, "Внимание!");
  return !settled.journal_kept;
}

ExtractOutcome ExtractRun(Dialogue& dialogue, const ExtractRequest& request,
                          ExtractReport* report) {
  // The one place where the extract's faults are caught: each ends the run with one box, which
  // says too what taking its files away could not.
  std::string failure;
  std::string note;
  try {
    const ExtractReport made = Extract(dialogue, request, note);
    if (report != nullptr) *report = made;
    return ExtractOutcome::Finished;
  } catch (const RunStopped&) {
    if (note.empty()) return ExtractOutcome::Stopped;
    dialogue.Warn("Распаковка прервана" + note + ".", "Внимание!");
    return ExtractOutcome::Stopped;
  } catch (...) {
    failure = CurrentFailure(
        FailedText(ExtractArchiveOperation, DisplayName(request.archive)),
        "Не хватает памяти для распаковки архива «" + DisplayName(request.archive) + "»");
  }
  dialogue.Warn(failure + note, "Ошибка");
  return ExtractOutcome::Failed;
}

}  // namespace lodrepack
