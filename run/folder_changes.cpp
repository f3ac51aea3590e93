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
#include "run/journal_words.h"

namespace lodrepack {
namespace {

constexpr Noun OfFiles{"файла", "файлов", "файлов"};

std::string Quoted(const std::filesystem::path& name) { return "«" + DisplayName(name) + "»"; }

// The list of what a settling could not put back, written in full into a new file beside the
// archive (UTF-8 with a byte order mark and CR LF, which every Windows editor reads): its name,
// or nothing when it cannot be written.
std::optional<std::filesystem::path> WriteLeftList(const std::filesystem::path& folder,
                                                   const std::string& title,
                                                   const std::vector<std::string>& items) {
  std::string text = "\xEF\xBB\xBF" + title + "\r\n\r\n";
  for (const auto& item : items) text += item + "\r\n";
  const std::string stem = std::filesystem::path(LeftListName).stem().string();
  for (int number = 1; number < 100; ++number) {
    const std::filesystem::path name =
        number == 1 ? std::string(LeftListName) : stem + "." + std::to_string(number) + ".txt";
    try {
      File list;
      if (!File::CreateNew(folder / name, list)) continue;
      list.Write(AsBytes(text));
      list.Sync();
      list.Close();
      return name;
    } catch (const Fault&) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// What stands under a name, for a settling: nothing, or what and which file; Unknown, with no
// identity, when the system will not tell either.
struct Seen {
  Standing standing = Standing::Nothing;
  std::optional<FileIdentity> identity;
};

Seen Look(const std::filesystem::path& path) {
  Seen seen{WhatStands(path), std::nullopt};
  if (seen.standing == Standing::Nothing || seen.standing == Standing::Unknown) return seen;
  seen.identity = EntryIdentity(path);
  if (!seen.identity) seen.standing = Standing::Unknown;
  return seen;
}

// One settling: what it may take away and give back, and what it has done.
class Settling {
 public:
  Settling(RunJournal& journal, const SettleBy& by)
      : journal_(journal), record_(journal.contents()), folder_(journal.folder()), by_(by) {
    settled_.archive = DisplayName(record_.archive);
    settled_.output = DisplayName(record_.output);
    for (const auto& file : record_.set_aside) never_taken_.push_back(file.identity);
  }

  Settled Settle() {
    if (record_.empty()) {  // the run was killed before it changed anything
      journal_.Finish();
      return settled_;
    }
    const auto folder = IdentityOf(folder_);
    if (!folder) return Undecided("папка «" + DisplayName(folder_) + "»");
    if (folder != record_.folder)
      CannotAct(
          "журнал записан не для этой папки: его перенесли сюда из другой папки, или его "
          "записала сборка программы для другой системы, которая видит эту папку иначе");
    const std::optional<bool> new_archive_in_place = IsNewArchive(folder_ / record_.output);
    if (!record_.decision && !by_.decision && !new_archive_in_place)
      return Undecided(Quoted(record_.output));
    settled_.decision = record_.decision        ? *record_.decision
                        : by_.decision          ? *by_.decision
                        : *new_archive_in_place ? Decision::Complete
                                                : Decision::Undo;
    if (!record_.decision) {
      try {
        journal_.Decided(settled_.decision);
      } catch (const Fault& fault) {
        CannotAct("журнал не записать: " + fault.reason());
      }
      Stepped();
    }
    if (record_.unpacking && !record_.packed) TakeAwayMemberFiles();
    TakeAwayCreated();
    GiveBack();
    try {
      SyncFolder(folder_);
    } catch (const Fault& fault) {
      Pending("папка «" + DisplayName(folder_) + "»: " + fault.reason());
    }
    if (settled_.stays.size() > NamedInMessages)
      if (const auto list = WriteLeftList(folder_, ListTitle(), settled_.stays))
        settled_.list = DisplayName(*list);
    if (!settled_.journal_kept) journal_.Finish();
    return settled_;
  }

 private:
  void Stepped() {
    if (by_.step) by_.step();
  }

  // Nothing can be decided while the system will not tell what stands under a name the decision
  // needs: nothing is done, and the journal stays for the next start.
  Settled Undecided(const std::string& what) {
    Pending(what + ": " + InTheWay(Standing::Unknown));
    return settled_;
  }

  std::string ListTitle() const {
    return "Упаковку архива «" + settled_.archive +
           "» прервали, и программа не смогла вернуть на место всё. Что осталось:";
  }

  [[noreturn]] void CannotAct(const std::string& why) const {
    std::string text = why + ". " + SetAsideText(record_);
    if (record_.set_aside.size() > NamedInMessages) {
      std::vector<std::string> items;
      for (const auto& file : record_.set_aside)
        items.push_back(Quoted(file.aside) + " — это " + Quoted(file.name));
      if (const auto list = WriteLeftList(folder_, ListTitle(), items))
        text += "; весь список — в файле «" + DisplayName(*list) + "»";
    }
    throw Fault("вернуть папку в прежний вид после прерванной упаковки", JournalName, text);
  }

  // A file stays that the settling cannot act on: told and listed, and the journal goes, so that
  // the folder can be used again.
  void Left(const std::string& what) { settled_.stays.push_back(what); }
  // A file stays that a later start may still settle (a failure of the system's, or a name whose
  // state the system would not tell): the journal stays for it.
  void Pending(const std::string& what) {
    settled_.stays.push_back(what);
    settled_.journal_kept = true;
  }

  // Whether the plain file under the path is the new archive the journal knows; nothing when the
  // system will not tell.
  std::optional<bool> IsNewArchive(const std::filesystem::path& path) const {
    if (!record_.new_file) return false;
    const Seen seen = Look(path);
    if (seen.standing == Standing::Unknown) return std::nullopt;
    if (seen.standing != Standing::PlainFile || seen.identity != record_.new_file) return false;
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error) return std::nullopt;
    return size == record_.new_file_size;
  }

  // Whether a file, as seen, may be taken away as the run's by its name or its content: never
  // one the journal set aside, wherever it stands now (given back by a settling that was
  // stopped).
  bool MayTake(const Seen& seen) const {
    return seen.identity && std::find(never_taken_.begin(), never_taken_.end(), *seen.identity) ==
                                never_taken_.end();
  }

  void TakeAway(const std::filesystem::path& path) {
    std::error_code error;
    if (std::filesystem::remove(path, error)) {
      ++settled_.taken_away;
      Stepped();
    } else if (error) {
      Pending(Quoted(AsItStands(path)) + ": " + ErrorCodeReason(error));
    }
  }

  // Whether the file under the path is the archive the journal names: its identity (taken as the
  // run took it, through a link), and its size and count of members.
  bool IsRecordedArchive(const std::filesystem::path& path) const {
    return IdentityOf(path) == record_.archive_file && IsLikeArchive(path);
  }

  // Whether the file under the path is an archive of the recorded one's size and count of
  // members: a copy of it, whose members tell the unpacker's files as well.
  bool IsLikeArchive(const std::filesystem::path& path) const {
    try {
      const ArchiveIndex index = ReadArchiveIndex(path);
      return index.file_size == record_.archive_size && index.entries.size() == record_.members;
    } catch (const Fault&) {
      return false;
    }
  }

  // The archive the journal names: under its name, or under another name in the folder when it
  // has been renamed since; else a file under its name of its size and count of members, a copy
  // put back in its place, whose members tell the unpacker's files as well.
  std::optional<std::filesystem::path> FindArchive() const {
    const std::filesystem::path named = folder_ / record_.archive;
    if (IsRecordedArchive(named)) return named;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, error))
      if (IsRecordedArchive(entry.path())) return entry.path();
    if (IsLikeArchive(named)) return named;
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
    Left("до " + Counted(record_.members, OfFiles) + " под именами элементов архива «" +
         settled_.archive +
         "», распакованных, пока шла упаковка: архива нет в папке ни под этим именем, ни под "
         "другим, и не понять, какие из этих файлов — распакованные");
  }

  void Unreadable(const Fault& fault) {
    Left("файлы под именами элементов архива «" + settled_.archive +
         "», распакованные, пока шла упаковка: архив не прочитать, и не понять, какие из них — "
         "распакованные (" +
         fault.reason() + ")");
  }

  void TakeAwayMemberFile(File& source, const IndexEntry& entry,
                          const std::filesystem::path& found) {
    const std::string name = Quoted(AsItStands(found)) + ": ";
    const Seen seen = Look(found);
    if (seen.standing == Standing::Nothing) return;
    if (seen.standing == Standing::Unknown) return Pending(name + InTheWay(seen.standing));
    if (!MayTake(seen)) return;
    if (const char* reason = InTheWay(seen.standing)) return Left(name + reason);
    try {
      if (HoldsMemberBytes(source, entry, found))
        TakeAway(found);
      else
        Left(name + "в нём не то, что распаковано из архива");
    } catch (const Fault& fault) {
      Pending(name + fault.reason());
    }
  }

  // The files the journal says the run made, each only while its name holds that very file; a
  // name the run was about to create with no record of the file made is left alone and told.
  void TakeAwayCreated() {
    for (const auto& name : record_.created) {
      const std::filesystem::path path = folder_ / name;
      const Seen seen = Look(path);
      if (seen.standing == Standing::Nothing) continue;
      if (seen.standing == Standing::Unknown) {
        Pending(Quoted(path.filename()) + ": " + InTheWay(seen.standing));
        continue;
      }
      const auto made = std::find_if(record_.made.begin(), record_.made.end(),
                                     [&](const MadeWorkFile& file) { return file.name == name; });
      if (made == record_.made.end()) {
        Left(Quoted(path.filename()) +
             ": программу прервали, когда она создавала файл под этим именем, и не понять, её ли "
             "этот файл; она его не тронула");
      } else if (!MayTake(seen)) {
        continue;  // a file set aside, given back by a settling that was stopped
      } else if (const char* reason = InTheWay(seen.standing)) {
        Left(Quoted(path.filename()) + ": " + reason);
      } else if (seen.identity == made->identity) {
        TakeAway(path);
      } else {
        Left(Quoted(path.filename()) +
             ": под этим именем теперь другой файл, не тот, что создала программа; она его не "
             "тронула");
      }
    }
  }

  // Where the file set aside stands now, when it is no longer under its aside name nor back
  // under its own: found in the folder by its identity.
  // `unsure` when the folder could not be read through, or a name in it not looked at.
  std::optional<std::filesystem::path> Wandered(const SetAsideFile& file, bool& unsure) const {
    std::error_code error;
    std::filesystem::directory_iterator entry(folder_, error), end;
    for (; !error && entry != end; entry.increment(error)) {
      // The run's own files are never where a user put a file back: the lock and the journal,
      // made since, may even have been given the number of one removed.
      if (IsOwnName(PathToUtf8(entry->path().filename())) &&
          !IsAsideName(PathToUtf8(entry->path().filename())))
        continue;
      const Seen seen = Look(entry->path());
      if (seen.standing == Standing::Unknown) unsure = true;
      if (seen.identity == file.identity) return entry->path().filename();
    }
    unsure = unsure || static_cast<bool>(error);
    return std::nullopt;
  }

  // Each file set aside back under its name, the last first, if its aside name still holds that
  // very file and its own name is free or holds that file too (a rename done as a second name
  // and the first removed, stopped between the two).
  void GiveBack() {
    for (auto file = record_.set_aside.rbegin(); file != record_.set_aside.rend(); ++file)
      GiveBack(*file);
  }

  void GiveBack(const SetAsideFile& file) {
    const std::filesystem::path aside = folder_ / file.aside;
    const std::filesystem::path own = folder_ / file.name;
    const std::string told = Quoted(file.name) + " под именем " + Quoted(file.aside) + ": ";
    const Seen seen = Look(aside);
    if (seen.standing == Standing::Unknown) return Pending(told + InTheWay(seen.standing));
    if (seen.standing == Standing::Nothing) {
      const Seen back = Look(own);
      if (back.standing == Standing::Unknown)
        return Pending(Quoted(file.name) + ": " + InTheWay(back.standing));
      if (back.identity == file.identity) return;  // given back by a settling that was stopped
      bool unsure = false;
      const auto found = Wandered(file, unsure);
      if (!found && unsure) return Pending(told + "его нет, и не понять, где он теперь");
      if (found)
        return Left(Quoted(file.name) + " (отложенный под именем " + Quoted(file.aside) +
                    ") теперь стоит под именем " + Quoted(*found) + "; верните ему имя сами");
      return Left(Quoted(file.name) + " (отложенный под именем " + Quoted(file.aside) +
                  ") из папки пропал: его удалили или унесли, пока папка ждала программу");
    }
    if (seen.identity != file.identity)
      return Left(told + "под этим именем теперь другой файл, не тот, что программа отложила");
    try {
      if (RenameNoReplace(aside, own)) {
        // A system that renames a file onto another name of its own by doing nothing (POSIX's
        // rename, wine's) leaves both names: the aside one goes.
        if (Look(aside).identity == file.identity) RemoveFile(aside);
        ++settled_.given_back;
        Stepped();
      } else if (const Seen back = Look(own); back.standing == Standing::Unknown) {
        Pending(told + InTheWay(back.standing));
      } else if (back.identity == file.identity) {
        RemoveFile(aside);  // the file stands under both names: its own is kept
        ++settled_.given_back;
        Stepped();
      } else {
        Left(told + "под его прежним именем теперь другой файл; верните ему имя сами");
      }
    } catch (const Fault& fault) {
      Pending(told + fault.reason());
    }
  }

  RunJournal& journal_;
  const JournalContents& record_;
  const std::filesystem::path folder_;
  const SettleBy& by_;
  std::vector<FileIdentity> never_taken_;  // of the files set aside: never taken away
  Settled settled_;
};

}  // namespace

std::string Settled::StaysText() const {
  if (stays.empty()) return {};
  std::string text = "Остались файлы (" + std::to_string(stays.size()) + "): " + FirstFew(stays);
  if (!list.empty()) text += ". Весь список — в файле «" + list + "»";
  if (journal_kept)
    text += std::string(". Журнал «") + JournalName +
            "» оставлен: следующий запуск в этой папке попробует снова";
  return text;
}

std::string Settled::Told() const {
  if (given_back == 0 && taken_away == 0 && stays.empty()) return {};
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
  if (!stays.empty()) text += " " + StaysText() + ".";
  return text;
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
