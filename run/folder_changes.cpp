#include "run/folder_changes.h"

#include <algorithm>
#include <system_error>

#include "archive/archive_reader.h"
#include "archive/member_content.h"
#include "archive/member_names.h"
#include "base/fault.h"
#include "base/file.h"
#include "base/plural.h"
#include "base/text.h"

namespace lodrepack {
namespace {

// How many files that stay, or are set aside, a message names; the rest it counts.
constexpr std::size_t NamedInMessages = 3;

constexpr Noun OfFiles{"файла", "файлов", "файлов"};

std::string Quoted(const std::filesystem::path& name) { return "«" + DisplayName(name) + "»"; }

// Everything that stands under a member's name, in any case, or under a name the run writes.
std::vector<std::filesystem::path> FilesInTheWay(const std::filesystem::path& folder,
                                                 const Survey& survey) {
  std::vector<std::filesystem::path> found;
  MemberFiles files(folder);
  if (survey.members == MemberSource::UnpackedFiles)
    for (const std::string& name : survey.names)
      for (auto& path : files.FindAll(name)) found.push_back(std::move(path));
  for (const std::string& name : CreatedNamesFor(survey.members))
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

// One settling: what it may take away and give back, and what it has done.
class Settling {
 public:
  Settling(RunJournal& journal, const SettleBy& by)
      : journal_(journal), record_(journal.contents()), folder_(journal.folder()), by_(by) {
    settled_.archive = DisplayName(record_.archive);
    settled_.output = DisplayName(record_.output);
    for (const auto& file : record_.set_aside) {
      if (file.identity) kept_.push_back(*file.identity);
    }
  }

  Settled Settle() {
    if (record_.empty()) {  // the run was killed before it changed anything
      journal_.Finish();
      return settled_;
    }
    if (record_.earlier_version)
      CannotAct("журнал записан прежней версией программы, и эта не знает, как его довершить");
    if (IdentityOf(folder_) != record_.folder)
      CannotAct("журнал записан в другой папке и перенесён сюда; в этой папке он ничего не значит");
    const bool new_archive_in_place = IsNewArchive(folder_ / record_.output);
    settled_.decision = record_.decision       ? *record_.decision
                        : by_.decision         ? *by_.decision
                        : new_archive_in_place ? Decision::Complete
                                               : Decision::Undo;
    if (!record_.decision) {
      try {
        journal_.Decided(settled_.decision);
      } catch (const Fault& fault) {
        CannotAct("журнал не записать: " + fault.reason());
      }
      Stepped();
    }
    if (record_.unpacking) TakeAwayMemberFiles();
    TakeAwayCreated();
    GiveBack();
    try {
      SyncFolder(folder_);
    } catch (const Fault&) {
      // What could be done is done; the disk writes it in its own time.
    }
    if (!settled_.journal_kept) journal_.Finish();
    return settled_;
  }

 private:
  void Stepped() {
    if (by_.step) by_.step();
  }

  [[noreturn]] void CannotAct(const std::string& why) const {
    throw Fault("вернуть папку в прежний вид после прерванной упаковки", JournalName,
                why + ". " + SetAsideText(record_));
  }

  // A file stays: named, and why. `ours` when it is the run's to settle still, which keeps the
  // journal for a later start.
  void Stay(const std::string& what, bool ours) {
    settled_.stays.push_back(what);
    settled_.journal_kept = settled_.journal_kept || ours;
  }

  // Whether the plain file under the path is the new archive the journal knows.
  bool IsNewArchive(const std::filesystem::path& path) const {
    std::error_code error;
    return record_.new_file && WhatStands(path) == Standing::PlainFile &&
           EntryIdentity(path) == record_.new_file &&
           std::filesystem::file_size(path, error) == record_.new_file_size && !error;
  }

  // Whether a file may be taken away as the run's by its name or its content: never one the
  // journal set aside, wherever it stands now (given back by a settling that was stopped).
  bool MayTake(const std::filesystem::path& path) const {
    const auto identity = EntryIdentity(path);
    return !identity || std::find(kept_.begin(), kept_.end(), *identity) == kept_.end();
  }

  void TakeAway(const std::filesystem::path& path) {
    std::error_code error;
    if (std::filesystem::remove(path, error)) {
      ++settled_.taken_away;
      Stepped();
    } else if (error) {
      Stay(Quoted(AsItStands(path)) + ": " + ErrorCodeReason(error), true);
    }
  }

  // Whether the file under the path is the archive the journal names: its identity, and (since
  // a number freed by a removed file can be given to a new one) its size and count of members.
  bool IsRecordedArchive(const std::filesystem::path& path) const {
    if (EntryIdentity(path) != record_.archive_file) return false;
    try {
      const ArchiveIndex index = ReadArchiveIndex(path);
      return index.file_size == record_.archive_size && index.entries.size() == record_.members;
    } catch (const Fault&) {
      return false;
    }
  }

  // The archive the journal names: under its name, or under another name in the folder when it
  // has been renamed since.
  std::optional<std::filesystem::path> FindArchive() const {
    if (IsRecordedArchive(folder_ / record_.archive)) return folder_ / record_.archive;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, error))
      if (IsRecordedArchive(entry.path())) return entry.path();
    return std::nullopt;
  }

  // Under each member's name, in any case, a plain file that holds the member's own bytes or
  // the first part of them, which only the unpacker writes there.
  void TakeAwayMemberFiles() {
    File found;
    File* source = by_.archive;
    if (source == nullptr) {
      const auto archive = FindArchive();
      if (!archive) return ArchiveNotFound();
      try {
        found = File::OpenRead(*archive);
      } catch (const Fault& fault) {
        return Unreadable(fault);
      }
      source = &found;
    }
    ArchiveIndex index;
    try {
      index = ReadArchiveIndex(*source, {.names = true, .data = true});
    } catch (const Fault& fault) {
      return Unreadable(fault);
    }
    MemberFiles files(folder_);
    for (const IndexEntry& entry : index.entries)
      for (const auto& file : files.FindAll(StoredName(entry.name)))
        TakeAwayMemberFile(*source, entry, file);
  }

  void ArchiveNotFound() {
    return Stay("до " + Counted(record_.members, OfFiles) + ", распакованных из архива «" +
                    settled_.archive +
                    "»: архива нет в папке ни под этим именем, ни под другим, и не понять, "
                    "какие файлы — его. Верните архив в папку и запустите программу снова, "
                    "и она удалит их; или удалите журнал «" +
                    JournalName + "», и они останутся",
                true);
  }

  void Unreadable(const Fault& fault) {
    Stay("файлы, распакованные из архива «" + settled_.archive +
             "»: его не прочитать, и не понять, какие файлы — его (" + fault.reason() + ")",
         true);
  }

  void TakeAwayMemberFile(File& source, const IndexEntry& entry,
                          const std::filesystem::path& found) {
    if (!MayTake(found)) return;
    const std::string name = Quoted(AsItStands(found)) + ": ";
    if (const char* reason = InTheWay(WhatStands(found))) return Stay(name + reason, false);
    try {
      if (HoldsMemberBytes(source, entry, found))
        TakeAway(found);
      else
        Stay(name + "в нём не то, что распаковано из архива", false);
    } catch (const Fault& fault) {
      Stay(name + fault.reason(), true);
    }
  }

  // Files the journal says the run created, if they are still plain files.
  void TakeAwayCreated() {
    for (const auto& name : record_.created) {
      const std::filesystem::path path = folder_ / name;
      const Standing standing = WhatStands(path);
      if (standing == Standing::Nothing || !MayTake(path)) continue;
      if (standing != Standing::PlainFile) Stay(Quoted(path) + ": " + InTheWay(standing), false);
      // The new archive, once the journal knows it, is taken only if it is that very file.
      else if (name == TemporaryOutputName && record_.new_file && !IsNewArchive(path))
        Stay(Quoted(path) + ": это не новый архив программы, а другой файл", false);
      else
        TakeAway(path);
    }
  }

  // Each file set aside back under its name, the last first, if its aside name still holds that
  // very file; the older "lod.lod" removed instead when the new one stands.
  void GiveBack() {
    for (auto file = record_.set_aside.rbegin(); file != record_.set_aside.rend(); ++file) {
      const std::filesystem::path aside = folder_ / file->aside;
      const auto identity = EntryIdentity(aside);
      if (!identity) continue;  // never set aside, or given back
      const std::string told = Quoted(file->name) + " под именем " + Quoted(file->aside) + ": ";
      if (identity != file->identity) {
        Stay(told + "под этим именем теперь другой файл, не тот, что программа отложила", false);
        continue;
      }
      try {
        if (settled_.decision == Decision::Complete &&
            LowerName(PathToUtf8(file->name)) == OutputName) {
          RemoveFile(aside);
          settled_.replaced_older = true;
          Stepped();
        } else if (RenameNoReplace(aside, folder_ / file->name)) {
          ++settled_.given_back;
          Stepped();
        } else {
          Stay(told + "под его прежним именем теперь другой файл", true);
        }
      } catch (const Fault& fault) {
        Stay(told + fault.reason(), true);
      }
    }
  }

  RunJournal& journal_;
  const JournalContents& record_;
  const std::filesystem::path folder_;
  const SettleBy& by_;
  std::vector<FileIdentity> kept_;  // of the files set aside: never taken away
  Settled settled_;
};

// The first few of `items`, joined, and how many more there are.
std::string FirstFew(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size() && i < NamedInMessages; ++i)
    text += (i == 0 ? "" : "; ") + items[i];
  if (items.size() > NamedInMessages)
    text += " и ещё " + std::to_string(items.size() - NamedInMessages);
  return text;
}

}  // namespace

void SetAside(const std::filesystem::path& archive, const Survey& survey, RunJournal& journal) {
  const std::filesystem::path& folder = journal.folder();
  {
    File source = File::OpenRead(archive);
    CheckArchiveUnchanged(source, survey, archive);
  }
  for (const auto& path : FilesInTheWay(folder, survey)) {
    const auto identity = EntryIdentity(path);
    const auto same = [&](const AgreedFile& agreed) {
      return agreed.path == path && agreed.identity == identity;
    };
    if (std::none_of(survey.agreed.begin(), survey.agreed.end(), same))
      throw Fault("отложить файл", DisplayName(AsItStands(path)),
                  "файл появился или изменился после того, как программа осмотрела папку; она "
                  "его не трогает");
  }
  std::vector<SetAsideFile> aside;
  unsigned serial = 0;
  for (const auto& agreed : survey.agreed)
    aside.push_back(
        {AsItStands(agreed.path).filename(), AsideName(folder, ++serial), agreed.identity});
  journal.SetAside(aside);
  for (const auto& file : aside)
    if (!RenameNoReplace(folder / file.name, folder / file.aside))
      throw Fault("отложить файл", DisplayName(file.name),
                  "под именем «" + DisplayName(file.aside) + "» появился другой файл");
  SyncFolder(folder);
}

std::string Settled::StaysText() const {
  if (stays.empty()) return {};
  std::string text = "Остались файлы (" + std::to_string(stays.size()) + "): " + FirstFew(stays);
  if (journal_kept)
    text += std::string(". Журнал «") + JournalName +
            "» оставлен: следующий запуск в этой папке попробует снова";
  return text;
}

std::string Settled::Told() const {
  if (given_back == 0 && taken_away == 0 && !replaced_older && stays.empty()) return {};
  std::string text = "Упаковку архива «" + archive + "» прервали";
  if (decision == Decision::Complete)
    text +=
        " после того, как новый архив «" + output + "» встал на место; программа довершила её: ";
  else if (stays.empty())
    text += "; программа вернула папку в прежний вид: ";
  else
    text += "; программа вернула на место, что смогла: ";
  text += "файлов возвращено на место — " + std::to_string(given_back) +
          ", файлов упаковки удалено — " + std::to_string(taken_away) + ".";
  if (replaced_older) text += " Прежний «" + output + "» заменён новым.";
  if (!stays.empty()) text += " " + StaysText() + ".";
  return text;
}

std::string SetAsideText(const JournalContents& journal) {
  if (journal.set_aside.empty()) return "Отложенных файлов журнал не называет";
  std::vector<std::string> items;
  for (const auto& file : journal.set_aside)
    items.push_back(Quoted(file.aside) + " — это " + Quoted(file.name));
  return "Отложенные файлы (" + std::to_string(items.size()) + "): " + FirstFew(items) +
         "; если под ними ещё что-то стоит, верните им прежние имена сами";
}

Settled SettleChanges(RunJournal& journal, const SettleBy& by) {
  return Settling(journal, by).Settle();
}

SettleOnFailure::~SettleOnFailure() {
  if (done_) return;
  try {
    const Settled settled = SettleChanges(journal_, {.archive = &archive_});
    if (settled.decision == Decision::Complete)
      note_ = ". Новый архив «" + settled.output + "» при этом уже на месте";
    if (!settled.stays.empty()) note_ += ". " + settled.StaysText();
  } catch (const Fault& fault) {
    note_ = ". " + std::string(fault.what());
  } catch (...) {
    note_ = ". Журнал упаковки «" + std::string(JournalName) +
            "» остался; следующий запуск в этой папке вернёт её в прежний вид";
  }
}

}  // namespace lodrepack
