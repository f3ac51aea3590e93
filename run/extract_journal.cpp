/*
 * Writes, reads and settles an extract's journal. Begin writes the heading, folder record and
 * first announcements and forces them to disk; Announce, Made and Gone append records and keep the
 * in-memory contents in step with the file. Resume reads a journal left behind through
 * ParseExtractJournal, which checks each record against the names recorded before it, and trims a
 * cut-off last line. SettleExtract hands the journal to a Settling, which removes each made file
 * not yet gone whose name still holds it, reports what stays, and removes the journal unless
 * something kept it.
 */
#include "run/extract_journal.h"

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "archive/member_names.h"
#include "base/fault.h"
#include "base/text.h"
#include "run/journal_words.h"

namespace lodrepack {
namespace {

// The largest journal that is read: two records for each member of the largest archive, and room.
constexpr std::uint64_t JournalLimit = 16 << 20;
// How many files that stay a message names; the rest it counts.

constexpr const char* ReadOperation = "прочитать журнал прерванной распаковки";

// Never returns, so a failed check needs no else after it.
[[noreturn]] void Damaged(std::size_t line, const std::string& why) {
  throw Fault(ReadOperation, ExtractJournalName,
              "журнал повреждён (строка " + std::to_string(line) + ": " + why +
                  "); программа не знает, какие файлы в папке — её. Проверьте папку сами и "
                  "удалите этот файл");
}

// A member's name from a record: a name no member may have is damage.
std::string MemberName(std::string_view text, std::size_t line) {
  std::string why;
  // UnescapedName gives an empty name on failure, with the reason in `why`, so an empty result is
  // always damage.
  std::string name = UnescapedName(text, why);
  if (name.empty()) Damaged(line, why);
  if (!NameProblem(name).empty()) Damaged(line, "это имя не элемента архива");
  return name;
}

// The names of the records read so far, looked up as each later record is read: a journal of
// ten thousand members is read in one pass, not once for each record.
struct RecordedNames {
  // Names of "create" records so far: a "made" must name one of them.
  std::unordered_set<std::string> announced;
  // Names of "made" records so far: a "gone" must name one of them.
  std::unordered_set<std::string> made;
};

void ParseLine(std::string_view line, std::size_t number, ExtractJournalContents& contents,
               RecordedNames& names) {
  const auto words = Words(line);
  const std::string_view kind = words[0];
  // Until the folder record is read, every line is taken as that record: two words, or three
  // ending in "made".
  if (!contents.folder) {
    const bool made = words.size() == 3 && words[2] == "made";
    if (kind != "folder" || (words.size() != 2 && !made)) Damaged(number, "нет записи о папке");
    contents.folder = ParsedIdentity(words[1]);
    if (!contents.folder) Damaged(number, "неверная запись папки");
    contents.folder_made = made;
  } else if (kind == "create" && words.size() == 3) {
    // The size goes into a 32-bit field; a text ParseNumber refuses is damage.
    AnnouncedFile file{MemberName(words[1], number), 0};
    if (!ParseNumber(words[2], file.size)) Damaged(number, "неверный размер");
    names.announced.insert(file.name);
    contents.announced.push_back(std::move(file));
  } else if (kind == "made" && words.size() == 3) {
    std::string name = MemberName(words[1], number);
    const auto identity = ParsedIdentity(words[2]);
    if (!identity) Damaged(number, "неверная запись файла");
    // A "made" before its "create" is never written by a run, so it is damage.
    if (!names.announced.contains(name)) Damaged(number, "создан файл, о котором не было записи");
    names.made.insert(name);
    contents.made.push_back({std::move(name), *identity});
  } else if (kind == "gone" && words.size() == 2) {
    std::string name = MemberName(words[1], number);
    if (!names.made.contains(name)) Damaged(number, "удалён файл, которого программа не создавала");
    contents.gone.push_back(std::move(name));
  } else {
    Damaged(number, "непонятная запись");
  }
}

std::string FolderLine(const ExtractJournalContents& contents) {
  // For example "folder 5:1234 made" plus LF when the run made the folder.
  return "folder " + IdentityText(*contents.folder) + (contents.folder_made ? " made\n" : "\n");
}

// Each stay message opens with the member's display name in guillemets.
std::string QuotedMember(const std::string& name) { return "«" + DisplayMemberName(name) + "»"; }

// One settling of a journal.
class Settling {
 public:
  Settling(ExtractJournal& journal, const ExtractSettleBy& by)
      : journal_(journal), record_(journal.contents()), by_(by) {
    settled_.folder_made = record_.folder_made;
    // A name announced twice keeps the size of its first record, since emplace leaves an existing
    // key alone.
    for (const AnnouncedFile& file : record_.announced) announced_.emplace(file.name, file.size);
  }

  ExtractSettled Settle() {
    // A journal with only its heading (or less) has nothing to take away, so it is removed at
    // once.
    if (!record_.folder) {  // the run was killed before it recorded anything
      journal_.Finish();
      return settled_;
    }
    // The identity of the folder the journal stands in now must match the one it recorded.
    if (IdentityOf(journal_.folder()) != record_.folder)
      throw Fault("довершить прерванную распаковку", ExtractJournalName,
                  "журнал записан в другой папке и перенесён сюда; в этой папке он ничего не "
                  "значит. Проверьте папку сами и удалите этот файл");
    const ExtractJournalContents record = record_;  // Gone() adds to the journal's own
    // Built from the records before this settling, so a file an earlier, stopped settling already
    // took away is passed over.
    const std::unordered_set<std::string> gone(record.gone.begin(), record.gone.end());
    for (const MadeFile& file : record.made)
      if (!gone.contains(file.name)) TakeAway(file);
    // Only the next start names files under announced names: the live run knows it never created
    // them.
    if (by_.next_start) TellUnknown(record);
    // Forces the gone records and the removals to disk; a failure here becomes a stay that keeps
    // the journal instead of a throw.
    try {
      journal_.Sync();
      SyncFolder(journal_.folder());
    } catch (const Fault& fault) {
      Stay(std::string("«") + ExtractJournalName + "»: " + fault.reason(), true);
    }
    if (!settled_.journal_kept) journal_.Finish();
    return settled_;
  }

 private:
  void Stay(const std::string& what, bool journal_kept) {
    // journal_kept only ever turns on: a later stay with false leaves it set.
    settled_.stays.push_back(what);
    settled_.journal_kept = settled_.journal_kept || journal_kept;
  }

  // The file the run made, if its name still holds that very file.
  void TakeAway(const MadeFile& file) {
    const std::filesystem::path path = MemberPath(journal_.folder(), file.name);
    const Standing standing = WhatStands(path);
    // Nothing under the name: nothing to take away, and nothing counted.
    if (standing == Standing::Nothing) return;
    const auto identity = EntryIdentity(path);
    if (!identity)
      return Stay(QuotedMember(file.name) +
                      ": система не говорит, тот ли это файл, что создала "
                      "распаковка",
                  true);
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) return Stay(QuotedMember(file.name) + ": " + ErrorCodeReason(error), true);
    const auto announced = announced_.find(file.name);
    // Any mismatch leaves the file alone without a word. For example, announced at 100 bytes and
    // found at 150: the number may have gone to a new file, so it stays.
    if (*identity != file.identity || standing != Standing::PlainFile ||
        announced == announced_.end() || size > announced->second)
      return;  // not the run's
    // remove gives false without an error when nothing was there; both count as failing, with the
    // system's reason when there is one.
    if (!std::filesystem::remove(path, error) || error)
      return Stay(QuotedMember(file.name) + ": " +
                      (error ? ErrorCodeReason(error) : std::string("файл не удалить")),
                  true);
    ++settled_.taken_away;
    // Recorded before the step callback, so a settling stopped there and run again skips this
    // name.
    journal_.Gone(file.name);
    if (by_.step) by_.step();
  }

  // Files under names the run announced but has no record of making: they may be the user's, and
  // stay, named.
  void TellUnknown(const ExtractJournalContents& record) {
    std::unordered_set<std::string> made;
    for (const MadeFile& file : record.made) made.insert(file.name);
    for (const AnnouncedFile& announced : record.announced) {
      const std::string& name = announced.name;
      if (made.contains(name) ||
          WhatStands(MemberPath(journal_.folder(), name)) == Standing::Nothing)
        continue;
      // Stays without keeping the journal: a later start could learn nothing more about it.
      Stay(
          QuotedMember(name) + ": распаковка собиралась создать этот файл, и не известно, её ли он",
          false);
    }
  }

  ExtractJournal& journal_;
  const ExtractJournalContents& record_;
  const ExtractSettleBy& by_;
  std::unordered_map<std::string, std::uint32_t> announced_;  // each announced name's size
  ExtractSettled settled_;
};

}  // namespace

std::string ExtractJournalText(const ExtractJournalContents& contents) {
  std::string text = std::string(ExtractJournalHeading) + "\n";
  // With no folder record the text is the heading alone.
  if (!contents.folder) return text;
  text += FolderLine(contents);
  // The records in an order a run writes them: each name made right after it was announced.
  for (const AnnouncedFile& file : contents.announced)
    text += "create " + EscapedName(file.name) + " " + std::to_string(file.size) + "\n";
  for (const MadeFile& file : contents.made)
    text += "made " + EscapedName(file.name) + " " + IdentityText(file.identity) + "\n";
  for (const std::string& name : contents.gone) text += "gone " + EscapedName(name) + "\n";
  return text;
}

ExtractJournalContents ParseExtractJournal(std::string_view text, std::size_t* read_length) {
  ExtractJournalContents contents;
  RecordedNames names;
  std::size_t number = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    // For "heading LF folder 1:2 LF made x", the read stops before "made x", and read_length is
    // the length of the first two lines.
    if (end == std::string_view::npos) break;  // a last record cut off: its change never came
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (++number == 1) {
      if (line != ExtractJournalHeading) Damaged(number, "это не журнал распаковки");
      continue;
    }
    ParseLine(line, number, contents, names);
  }
  // Empty text gives empty contents and a length of 0; Resume decides whether that is a cut-off
  // heading or damage.
  if (read_length != nullptr) *read_length = start;
  return contents;
}

ExtractJournal ExtractJournal::Begin(const std::filesystem::path& folder, bool folder_made,
                                     const std::vector<AnnouncedFile>& files) {
  ExtractJournalContents contents;
  // The folder's identity is taken before anything is created, so failing here leaves no journal
  // behind.
  contents.folder = IdentityOf(folder);
  contents.folder_made = folder_made;
  contents.announced = files;
  if (!contents.folder)
    throw Fault("начать журнал распаковки", ExtractJournalName,
                "система не говорит, какая папка стоит под этим именем");
  ExtractJournal journal(folder, File::CreateExclusive(folder / ExtractJournalName),
                         std::move(contents));
  journal.file_.Write(AsBytes(ExtractJournalText(journal.contents_)));
  journal.file_.Sync();
  SyncFolder(folder);  // the journal's own name, too, survives a power cut
  return journal;
}

std::optional<ExtractJournal> ExtractJournal::Resume(const std::filesystem::path& folder) {
  const std::filesystem::path path = folder / ExtractJournalName;
  const Standing standing = WhatStands(path);
  if (standing == Standing::Nothing) return std::nullopt;
  if (const char* reason = InTheWay(standing))
    throw Fault(ReadOperation, ExtractJournalName, reason);
  // JournalLimit caps what ReadFileBytes takes in.
  const ByteBlock bytes = ReadFileBytes(path, JournalLimit);
  const std::string_view text(reinterpret_cast<const char*>(bytes.bytes.get()), bytes.size);
  std::size_t length = 0;
  ExtractJournalContents contents = ParseExtractJournal(text, &length);
  // A heading cut off while the run began: it had made nothing yet.
  const std::string whole_heading = std::string(ExtractJournalHeading) + "\n";
  // Text with no complete line passes only if it is the start of the heading line (empty text
  // included); anything else is damage.
  if (length == 0 && !std::string_view(whole_heading).starts_with(text))
    Damaged(1, "это не журнал распаковки");
  if (length != bytes.size) {
    // What was cut off never happened; appending after it would join it to the next record.
    std::error_code error;
    std::filesystem::resize_file(path, length, error);
    if (error) throw Fault(ReadOperation, ExtractJournalName, ErrorCodeReason(error));
  }
  File file = File::OpenUpdate(path);
  // Later records are appended right after the last whole record.
  file.Seek(length);
  return ExtractJournal(folder, std::move(file), std::move(contents));
}

void ExtractJournal::Announce(const std::vector<AnnouncedFile>& files) {
  std::string lines;
  for (const AnnouncedFile& file : files)
    lines += "create " + EscapedName(file.name) + " " + std::to_string(file.size) + "\n";
  // Forced to disk, unlike Made and Gone, which only hand their records to the system; a Sync here
  // also forces every earlier record.
  file_.Write(AsBytes(lines));
  file_.Sync();
  // The contents grow only after the write succeeds, so a throwing write leaves them as the file
  // was.
  contents_.announced.insert(contents_.announced.end(), files.begin(), files.end());
}

void ExtractJournal::Made(const std::string& name, const FileIdentity& identity) {
  // One record, written the same way as a batch of one.
  Made(std::vector<MadeFile>{{name, identity}});
}

void ExtractJournal::Made(const std::vector<MadeFile>& files) {
  std::string lines;
  for (const MadeFile& file : files)
    lines += "made " + EscapedName(file.name) + " " + IdentityText(file.identity) + "\n";
  file_.Write(AsBytes(lines));
  file_.Flush();
  contents_.made.insert(contents_.made.end(), files.begin(), files.end());
}

void ExtractJournal::Gone(const std::string& name) {
  file_.Write(AsBytes("gone " + EscapedName(name) + "\n"));
  // Flushed only: Settle forces the gone records to disk at its end.
  file_.Flush();
  contents_.gone.push_back(name);
}

void ExtractJournal::Finish() {
  // Closed first, so no open handle holds the file when it is removed.
  file_.Close();
  RemoveFile(folder_ / ExtractJournalName);
  SyncFolder(folder_);
}

std::string ExtractSettled::StaysText() const {
  if (stays.empty()) return {};
  // The count covers every stay; FirstFew shapes the list of names that follows it.
  std::string text = "Остались файлы (" + std::to_string(stays.size()) + "): " + FirstFew(stays);
  if (journal_kept)
    text += std::string(". Журнал «") + ExtractJournalName +
            "» оставлен: следующая распаковка в эту папку попробует снова";
  return text;
}

std::string ExtractSettled::Told(const std::filesystem::path& folder) const {
  // Nothing taken away and nothing staying: the user is told nothing.
  if (taken_away == 0 && stays.empty()) return {};
  std::string text = "Распаковку в папку «" + DisplayName(folder) + "» прервали; программа " +
                     (stays.empty() ? "вернула папку в прежний вид" : "убрала, что смогла") +
                     ": файлов распаковки удалено — " + std::to_string(taken_away) + ".";
  if (!stays.empty()) text += " " + StaysText() + ".";
  return text;
}

ExtractSettled SettleExtract(ExtractJournal& journal, const ExtractSettleBy& by) {
  // Each call settles with a fresh Settling over the journal's contents as they are now.
  return Settling(journal, by).Settle();
}

}  // namespace lodrepack
