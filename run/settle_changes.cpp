/*
 * Undoes or completes a run's changes as the journal records them. Member files are taken away
 * only if their bytes match the archive's members, and created names only while they are plain
 * files. After that, set-aside files are either given back or, once the new archive is in place,
 * taken away. Problems along the way never throw: each one is counted through Settled::Leave, and
 * the first is kept for the message. The journal is removed only after all this is done.
 */
#include "run/settle_changes.h"

#include <system_error>

#include "archive/archive_reader.h"
#include "archive/member_content.h"
#include "archive/member_names.h"
#include "base/fault.h"
#include "base/file.h"

namespace lodrepack {
namespace {

// Removes a file of the run's; false, with the reason told, when it stays.
bool TakeAway(const std::filesystem::path& path, Settled& settled) {
  std::error_code error;
  // A false result with no error means nothing stood there: it is neither counted nor told.
  if (std::filesystem::remove(path, error)) {
    ++settled.taken_away;
    return true;
  }
  if (error) settled.Leave("«" + DisplayName(AsItStands(path)) + "»: " + ErrorCodeReason(error));
  return false;
}

// Files the journal says the run created, if they are still plain files.
void TakeAwayCreated(const std::filesystem::path& folder, const JournalContents& journal,
                     Settled& settled) {
  for (const auto& name : journal.created) {
    const std::filesystem::path path = folder / name;
    const Standing standing = WhatStands(path);
    // Anything other than a plain file under a created name, such as a folder, is left in place
    // and told about. An empty name is passed over without a word.
    if (standing == Standing::PlainFile)
      TakeAway(path, settled);
    else if (standing != Standing::Nothing)
      settled.Leave("«" + DisplayName(path) + "»: " + InTheWay(standing));
  }
}

// Puts each file set aside back under its name, the last first; one whose name has been taken
// meanwhile stays under the run's name and is told about.
void GiveBack(const std::filesystem::path& folder, const JournalContents& journal,
              Settled& settled) {
  // Going from the last record back to the first undoes the renames in the reverse of the order
  // they were made.
  for (auto file = journal.set_aside.rbegin(); file != journal.set_aside.rend(); ++file) {
    const std::filesystem::path aside = folder / file->aside;
    if (WhatStands(aside) == Standing::Nothing) continue;  // never set aside, or given back
    // A Fault from the rename is turned into a file that stays, so the remaining files are still
    // given back.
    try {
      if (RenameNoReplace(aside, folder / file->name)) {
        ++settled.given_back;
        continue;
      }
      settled.Leave("«" + DisplayName(file->name) + "» осталось под именем «" +
                    DisplayName(file->aside) + "»: под его именем теперь другой файл");
    } catch (const Fault& fault) {
      settled.Leave("«" + DisplayName(file->name) + "» осталось под именем «" +
                    DisplayName(file->aside) + "»: " + fault.reason());
    }
  }
}

// The user agreed to have these replaced, and the new archive has replaced them.
void TakeAwaySetAside(const std::filesystem::path& folder, const JournalContents& journal,
                      Settled& settled) {
  for (const auto& file : journal.set_aside) {
    const std::filesystem::path aside = folder / file.aside;
    // An aside name with nothing under it was never set aside or is already gone, and is skipped.
    if (WhatStands(aside) != Standing::Nothing) TakeAway(aside, settled);
  }
}

Settled Settle(const std::filesystem::path& folder, const JournalContents& journal) {
  Settled settled;
  settled.archive = DisplayName(journal.archive);
  // The new archive is in place once its temporary file has taken the name "lod.lod".
  settled.completed =
      journal.placing && WhatStands(folder / TemporaryOutputName) == Standing::Nothing;
  // Member files are looked for only if the unpacker was recorded as started. They are judged
  // against the archive under its journal name.
  if (journal.unpacking) TakeAwayMemberFiles(folder, folder / journal.archive, settled);
  TakeAwayCreated(folder, journal, settled);
  if (settled.completed)
    TakeAwaySetAside(folder, journal, settled);
  else
    GiveBack(folder, journal, settled);
  // A failed sync must not cost the counts already gathered, nor stop the journal from being
  // removed.
  try {
    SyncFolder(folder);
  } catch (const Fault&) {
    // What could be done is done; the disk writes it in its own time.
  }
  return settled;
}

}  // namespace

void Settled::Leave(const std::string& what) {
  // Every file that stays is counted, but only the first one's text is kept.
  if (left++ == 0) first_left = what;
}

std::string Settled::Told() const {
  // A settling that touched nothing gives no message. For example, with completed false, 3 files
  // given back and 2 taken away, the text reports those counts; if `left` is not zero, one more
  // sentence follows.
  if (given_back == 0 && taken_away == 0 && left == 0) return {};
  std::string text =
      completed ? "Упаковку архива «" + archive + "» прервали после того, как новый архив «" +
                      OutputName +
                      "» встал на место; программа довершила её: удалено файлов "
                      "упаковки и заменённых — " +
                      std::to_string(taken_away) + "."
                : "Упаковку архива «" + archive +
                      "» прервали; программа вернула папку в прежний вид: файлов возвращено на "
                      "место — " +
                      std::to_string(given_back) + ", файлов упаковки удалено — " +
                      std::to_string(taken_away) + ".";
  if (left != 0)
    text += " Остались файлы, которые программа не трогает (" + std::to_string(left) +
            ", первый — " + first_left + ").";
  return text;
}

void TakeAwayMemberFiles(const std::filesystem::path& folder, const std::filesystem::path& archive,
                         Settled& settled) {
  // The index is read with names and data, so each found file can be compared with its member's
  // bytes.
  ArchiveIndex index;
  File source;
  try {
    source = File::OpenRead(archive);
    index = ReadArchiveIndex(source, {.names = true, .data = true});
  } catch (const Fault& fault) {
    // If the archive cannot be read, no file can be shown to be the unpacker's, so none is removed
    // and one entry tells why.
    settled.Leave("файлы элементов архива «" + DisplayName(archive) +
                  "»: его не прочитать, и не понять, какие файлы — его (" + fault.reason() + ")");
    return;
  }
  MemberFiles files(folder);
  for (const IndexEntry& entry : index.entries) {
    // FindAll returns every file matching the member's stored name in any case, so each one is
    // judged on its own.
    for (const auto& found : files.FindAll(StoredName(entry.name))) {
      const std::string name = "«" + DisplayName(AsItStands(found)) + "»: ";
      // InTheWay gives no reason for a plain file; any other kind of entry is left.
      if (const char* reason = InTheWay(WhatStands(found))) {
        settled.Leave(name + reason);
        continue;
      }
      try {
        // HoldsMemberBytes decides whether the file holds the member's bytes; a Fault while
        // reading it leaves only that file and moves on to the next.
        if (HoldsMemberBytes(source, entry, found))
          TakeAway(found, settled);
        else
          settled.Leave(name + "в нём не то, что распаковано из архива");
      } catch (const Fault& fault) {
        settled.Leave(name + fault.reason());
      }
    }
  }
}

Settled SettleChanges(const std::filesystem::path& folder, const JournalContents& journal) {
  Settled settled = Settle(folder, journal);
  // The journal file is removed only after the folder has been settled and synced. A kill before
  // this point lets the next start settle again.
  RemoveFile(folder / JournalName);
  return settled;
}

SettleOnFailure::~SettleOnFailure() {
  // Done marks the run as settling its own changes, so the destructor does nothing.
  if (done_) return;
  try {
    const Settled settled = SettleChanges(journal_);
    // `note_` is replaced here and appended to below, so the completion sentence always comes
    // before the count of files that stayed.
    if (settled.completed)
      note_ = ". Новый архив «" + std::string(OutputName) + "» при этом уже на месте";
    if (settled.left != 0)
      note_ += ". Остались файлы, которые программа не трогает (" + std::to_string(settled.left) +
               ", первый — " + settled.first_left + ")";
  } catch (...) {
    // Any failure, including the journal's removal, leaves the journal on disk for the next start.
    note_ = ". Журнал упаковки «" + std::string(JournalName) +
            "» остался; следующий запуск в этой папке вернёт её в прежний вид";
  }
}

Settled SettleChanges(RunJournal& journal) {
  Settled settled = Settle(journal.folder(), journal.contents());
  // Finish removes the journal and syncs its removal.
  journal.Finish();
  return settled;
}

}  // namespace lodrepack
