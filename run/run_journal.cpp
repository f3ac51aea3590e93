#include "run/run_journal.h"

#include <cstdint>
#include <string_view>
#include <system_error>

#include "archive/member_names.h"
#include "base/fault.h"
#include "base/text.h"
#include "run/journal_words.h"

namespace lodrepack {
namespace {

// The largest journal that is read: one record per member set aside, and a few more.
constexpr std::uint64_t JournalLimit = 16 << 20;

std::string Escaped(const std::filesystem::path& name) { return EscapedName(PathToUtf8(name)); }

// The name a "place" record gives the new archive: none for "lod.lod", which every version reads.
std::string PlacedName(const std::filesystem::path& output) {
  return output == OutputName ? std::string() : " " + Escaped(output);
}

[[noreturn]] void Damaged(std::size_t line, const std::string& why) {
  throw Fault("прочитать журнал прерванной упаковки", JournalName,
              "журнал повреждён (строка " + std::to_string(line) + ": " + why +
                  "); программа не знает, что вернуть на место. Проверьте папку сами и удалите "
                  "этот файл");
}

// The name's bytes; an empty name, one with a separator or one that leaves the folder is
// damage, never a path to follow.
std::string UnescapedBytes(std::string_view text, std::size_t line) {
  std::string why;
  std::string bytes = UnescapedName(text, why);
  if (bytes.empty()) Damaged(line, why);
  return bytes;
}

FileIdentity ParseIdentity(std::string_view text, std::size_t line) {
  const auto identity = ParsedIdentity(text);
  if (!identity) Damaged(line, "неверная запись файла");
  return *identity;
}

// Whether two identities are one file's by device and number, whatever either says of its birth:
// a journal in which two files share a number names one of them wrongly.
bool SameNumber(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.file == b.file;
}

// Reads the records of one journal, checking each name against what a run writes.
class JournalParser {
 public:
  void Line(std::string_view line, std::size_t number) {
    number_ = number;
    const auto words = Words(line);
    const std::string_view kind = words[0];
    if (!contents_.folder) {
      if (kind != "folder" || words.size() != 2) Damaged(number, "нет записи о папке");
      contents_.folder = ParseIdentity(words[1], number);
    } else if (contents_.archive.empty()) {
      if (kind != "archive" || words.size() != 5) Damaged(number, "нет имени архива");
      Archive(words);
    } else if (kind == "aside" && words.size() == 4) {
      Aside(words);
    } else if (kind == "create" && words.size() == 2) {
      contents_.created.push_back(CreatedName(words[1]));
    } else if (kind == "made" && words.size() == 3) {
      MadeWorkFile made{CreatedName(words[1]), ParseIdentity(words[2], number)};
      for (const auto& earlier : contents_.made)
        if (earlier.name == made.name) Damaged(number, "файл создан дважды");
      Distinct(made.identity);
      contents_.made.push_back(std::move(made));
    } else if (kind == "unpack" && words.size() == 1) {
      contents_.unpacking = true;
    } else if (kind == "packed" && words.size() == 1 && contents_.unpacking) {
      contents_.packed = true;
    } else if (kind == "place" && (words.size() == 3 || words.size() == 4) && !contents_.new_file) {
      contents_.new_file = ParseIdentity(words[1], number);
      if (!ParseNumber(words[2], contents_.new_file_size)) Damaged(number, "неверный размер");
      if (words.size() == 4) Output(words[3]);
      Distinct(*contents_.new_file, TemporaryOutputName);
    } else if (kind == "settle" && words.size() == 2 && !contents_.decision &&
               (words[1] == "undo" || words[1] == "complete")) {
      contents_.decision = words[1] == "undo" ? Decision::Undo : Decision::Complete;
    } else {
      Damaged(number, "непонятная запись");
    }
  }

  JournalContents Take() && { return std::move(contents_); }

 private:
  std::filesystem::path CreatedName(std::string_view word) const {
    const std::string name = UnescapedBytes(word, number_);
    if (!IsCreatedName(name)) Damaged(number_, "это имя не рабочего файла программы");
    return PathFromUtf8(name);
  }

  // No file of the journal's shares the number of another: the archive, each file set aside,
  // each file made and the new archive, which is the temporary one (`made_as`) renamed.
  void Distinct(const FileIdentity& identity, const char* made_as = nullptr) const {
    bool shared = SameNumber(identity, *contents_.archive_file);
    for (const auto& file : contents_.set_aside)
      shared = shared || SameNumber(identity, file.identity);
    for (const auto& made : contents_.made)
      shared = shared || (SameNumber(identity, made.identity) &&
                          (made_as == nullptr || made.name != made_as));
    if (shared) Damaged(number_, "у двух файлов одна запись файла");
  }

  // The new archive's name: any but the run's own work files' and the archive's unless the new
  // archive takes the archive's place.
  void Output(std::string_view word) {
    const std::string name = UnescapedBytes(word, number_);
    if (IsOwnName(name) && LowerName(name) != OutputName)
      Damaged(number_, "новый архив назван как файл программы");
    contents_.output = PathFromUtf8(name);
  }

  void Archive(const std::vector<std::string_view>& words) {
    archive_bytes_ = UnescapedBytes(words[1], number_);
    // An archive may be named "lod.lod" when its new archive was given another name.
    if (IsOwnName(archive_bytes_) && LowerName(archive_bytes_) != OutputName)
      Damaged(number_, "архив назван как файл программы");
    contents_.archive = PathFromUtf8(archive_bytes_);
    contents_.archive_file = ParseIdentity(words[2], number_);
    if (!ParseNumber(words[3], contents_.members) || !ParseNumber(words[4], contents_.archive_size))
      Damaged(number_, "неверное число элементов или размер архива");
  }

  void Aside(const std::vector<std::string_view>& words) {
    const std::string name = UnescapedBytes(words[1], number_);
    const std::string aside = UnescapedBytes(words[2], number_);
    if (!IsAsideName(aside)) Damaged(number_, "файл отложен не под именем программы");
    const bool allowed = IsWrittenName(name) || (NameProblem(name).empty() && !IsOwnName(name));
    if (!allowed || LowerName(name) == LowerName(archive_bytes_))
      Damaged(number_, "отложенный файл не мог стоять на пути упаковки");
    SetAsideFile file{PathFromUtf8(name), PathFromUtf8(aside), ParseIdentity(words[3], number_)};
    for (const auto& earlier : contents_.set_aside) {
      if (LowerName(PathToUtf8(earlier.aside)) == LowerName(aside))
        Damaged(number_, "два файла отложены под одним именем");
      if (earlier.name == file.name) Damaged(number_, "один файл отложен дважды");
    }
    Distinct(file.identity);
    contents_.set_aside.push_back(std::move(file));
  }

  JournalContents contents_;
  std::string archive_bytes_;
  std::size_t number_ = 0;
};

// The bytes of the journal a run left in the folder, or nothing when there is none; what is not
// a plain file under its name is a Fault.
std::optional<ByteBlock> JournalBytes(const std::filesystem::path& folder) {
  const std::filesystem::path path = folder / JournalName;
  const Standing standing = WhatStands(path);
  if (standing == Standing::Nothing) return std::nullopt;
  if (const char* reason = InTheWay(standing))
    throw Fault("прочитать журнал прерванной упаковки", JournalName, reason);
  return ReadFileBytes(path, JournalLimit);
}

std::string AsideRecord(const SetAsideFile& file) {
  return "aside " + Escaped(file.name) + " " + Escaped(file.aside) + " " +
         IdentityText(file.identity) + "\n";
}

std::string MadeRecord(const std::filesystem::path& name, const FileIdentity& identity) {
  return "made " + Escaped(name) + " " + IdentityText(identity) + "\n";
}

std::string PlaceRecord(const FileIdentity& new_file, std::uint64_t size,
                        const std::filesystem::path& output) {
  return "place " + IdentityText(new_file) + " " + std::to_string(size) + PlacedName(output) + "\n";
}

std::string SettleRecord(Decision decision) {
  return decision == Decision::Undo ? "settle undo\n" : "settle complete\n";
}

}  // namespace

std::string JournalText(const JournalContents& contents) {
  std::string text = std::string(JournalHeading) + "\n";
  if (contents.empty()) return text;
  text += "folder " + IdentityText(contents.folder.value_or(FileIdentity{})) + "\n";
  text += "archive " + Escaped(contents.archive) + " " +
          IdentityText(contents.archive_file.value_or(FileIdentity{})) + " " +
          std::to_string(contents.members) + " " + std::to_string(contents.archive_size) + "\n";
  for (const auto& file : contents.set_aside) text += AsideRecord(file);
  for (const auto& name : contents.created) text += "create " + Escaped(name) + "\n";
  for (const auto& made : contents.made) text += MadeRecord(made.name, made.identity);
  if (contents.unpacking) text += "unpack\n";
  if (contents.packed) text += "packed\n";
  if (contents.new_file)
    text += PlaceRecord(*contents.new_file, contents.new_file_size, contents.output);
  if (contents.decision) text += SettleRecord(*contents.decision);
  return text;
}

namespace {

// The records of a journal's text (see ParseJournal).
JournalContents ParseRecords(std::string_view text, std::size_t* read_length) {
  std::optional<JournalParser> parser;
  std::size_t number = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) break;  // a last record cut off: its change never came
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    if (number == 1) {
      if (line != JournalHeading) Damaged(number, "это не журнал этой программы");
      parser.emplace();
      continue;
    }
    parser->Line(line, number);
  }
  if (read_length != nullptr) *read_length = start;
  if (!parser) return {};
  return std::move(*parser).Take();
}

// What a damaged journal's lines that read as records of files set aside say: the aside names and
// the names they stood for, for the user to put back by hand.
JournalContents SetAsideInDamaged(std::string_view text) {
  JournalContents found;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const auto words = Words(text.substr(start, end - start));
    start = end + 1;
    std::string why;
    if (words.size() < 3 || words[0] != "aside") continue;
    const std::string name = UnescapedName(words[1], why);
    const std::string aside = UnescapedName(words[2], why);
    if (!name.empty() && IsAsideName(aside))
      found.set_aside.push_back({PathFromUtf8(name), PathFromUtf8(aside), {}});
  }
  return found;
}

}  // namespace

std::string SetAsideText(const JournalContents& journal) {
  if (journal.set_aside.empty()) return "Отложенных файлов журнал не называет";
  std::vector<std::string> items;
  for (const auto& file : journal.set_aside)
    items.push_back("«" + DisplayName(file.aside) + "» — это «" + DisplayName(file.name) + "»");
  return "Отложенные файлы (" + std::to_string(items.size()) + "): " + FirstFew(items) +
         "; если под ними ещё что-то стоит, верните им прежние имена сами";
}

JournalContents ParseJournal(std::string_view text, std::size_t* read_length) {
  try {
    return ParseRecords(text, read_length);
  } catch (const Fault& fault) {
    const JournalContents set_aside = SetAsideInDamaged(text);
    if (set_aside.set_aside.empty()) throw;
    throw Fault(fault.operation(), fault.file(), fault.reason() + ". " + SetAsideText(set_aside));
  }
}

std::optional<JournalContents> ReadJournal(const std::filesystem::path& folder) {
  const std::optional<ByteBlock> bytes = JournalBytes(folder);
  if (!bytes) return std::nullopt;
  return ParseJournal({reinterpret_cast<const char*>(bytes->bytes.get()), bytes->size});
}

RunJournal RunJournal::Begin(const std::filesystem::path& folder,
                             const std::filesystem::path& archive, std::uint32_t members,
                             std::uint64_t size) {
  JournalContents contents;
  contents.folder = IdentityOf(folder);
  contents.archive = archive.filename();
  contents.archive_file = IdentityOf(archive);
  contents.members = members;
  contents.archive_size = size;
  if (!contents.folder || !contents.archive_file)
    throw Fault("начать журнал упаковки", JournalName,
                "система не говорит, какой файл стоит под именем архива или папки");
  RunJournal journal(folder, File::CreateExclusive(folder / JournalName), std::move(contents));
  journal.Append(JournalText(journal.contents_));
  SyncFolder(folder);  // the journal's own name, too, survives a power cut
  return journal;
}

std::optional<RunJournal> RunJournal::Resume(const std::filesystem::path& folder) {
  const std::filesystem::path path = folder / JournalName;
  const std::optional<ByteBlock> read = JournalBytes(folder);
  if (!read) return std::nullopt;
  const ByteBlock& bytes = *read;
  std::size_t length = 0;
  JournalContents contents =
      ParseJournal({reinterpret_cast<const char*>(bytes.bytes.get()), bytes.size}, &length);
  // A heading cut off while the run began: it had changed nothing yet.
  const std::string whole_heading = std::string(JournalHeading) + "\n";
  if (length == 0 && !std::string_view(whole_heading)
                          .starts_with(std::string_view(
                              reinterpret_cast<const char*>(bytes.bytes.get()), bytes.size)))
    Damaged(1, "это не журнал этой программы");
  if (length != bytes.size) {
    // What was cut off never happened; appending after it would join it to the next record.
    std::error_code error;
    std::filesystem::resize_file(path, length, error);
    if (error)
      throw Fault("записать журнал прерванной упаковки", JournalName, ErrorCodeReason(error));
  }
  File file = File::OpenUpdate(path);
  file.Seek(length);
  return RunJournal(folder, std::move(file), std::move(contents));
}

void RunJournal::SetAside(const std::vector<SetAsideFile>& files) {
  if (files.empty()) return;
  std::string lines;
  for (const auto& file : files) lines += AsideRecord(file);
  Append(lines);
  contents_.set_aside.insert(contents_.set_aside.end(), files.begin(), files.end());
}

void RunJournal::Creates(const std::vector<std::filesystem::path>& names) {
  std::string lines;
  for (const auto& name : names) lines += "create " + Escaped(name) + "\n";
  Append(lines);
  contents_.created.insert(contents_.created.end(), names.begin(), names.end());
}

void RunJournal::Made(const std::filesystem::path& name, const FileIdentity& identity) {
  Append(MadeRecord(name, identity));
  contents_.made.push_back({name, identity});
}

void RunJournal::Unpacking() {
  Append("unpack\n");
  contents_.unpacking = true;
}

void RunJournal::Packed() {
  Append("packed\n");
  contents_.packed = true;
}

void RunJournal::Placing(const FileIdentity& new_file, std::uint64_t size,
                         const std::filesystem::path& output) {
  Append(PlaceRecord(new_file, size, output));
  contents_.output = output;
  contents_.new_file = new_file;
  contents_.new_file_size = size;
}

void RunJournal::Decided(Decision decision) {
  Append(SettleRecord(decision));
  contents_.decision = decision;
}

void RunJournal::Finish() {
  file_.Close();
  RemoveFile(folder_ / JournalName);
  SyncFolder(folder_);
}

void RunJournal::Append(const std::string& lines) {
  file_.Write(AsBytes(lines));
  file_.Sync();
}

}  // namespace lodrepack
