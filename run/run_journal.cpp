#include "run/run_journal.h"

#include <cstdint>
#include <string_view>

#include "base/fault.h"
#include "base/text.h"

namespace lodrepack {
namespace {

// The largest journal that is read: one record per member set aside, and a few more.
constexpr std::uint64_t JournalLimit = 16 << 20;

std::string Escaped(const std::filesystem::path& name) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : PathToUtf8(name)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F || byte == '%')
      out += {'%', hex[byte >> 4], hex[byte & 15]};
    else
      out += c;
  }
  return out;
}

[[noreturn]] void Damaged(std::size_t line, const std::string& why) {
  throw Fault("прочитать журнал прерванной упаковки", JournalName,
              "журнал повреждён (строка " + std::to_string(line) + ": " + why +
                  "); программа не знает, что вернуть на место. Проверьте папку сами и удалите "
                  "этот файл");
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A name of a record; an empty name, one with a separator or one that leaves the folder is
// damage, never a path to follow.
std::filesystem::path Unescaped(std::string_view text, std::size_t line) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      bytes += text[i];
      continue;
    }
    const bool whole = i + 2 < text.size();
    const int high = whole ? HexDigit(text[i + 1]) : -1;
    const int low = whole ? HexDigit(text[i + 2]) : -1;
    if (high < 0 || low < 0) Damaged(line, "неверная запись имени");
    bytes += static_cast<char>(high * 16 + low);
    i += 2;
  }
  if (bytes.empty() || bytes == "." || bytes == ".." ||
      bytes.find_first_of(std::string_view("/\\:\0", 4)) != std::string::npos)
    Damaged(line, "имя файла не из этой папки");
  return PathFromUtf8(bytes);
}

std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  for (std::size_t start = 0;;) {
    const std::size_t end = line.find(' ', start);
    words.push_back(line.substr(start, end - start));
    if (end == std::string_view::npos) return words;
    start = end + 1;
  }
}

}  // namespace

std::string JournalText(const JournalContents& contents) {
  std::string text = std::string(JournalHeading) + "\n";
  text += "archive " + Escaped(contents.archive) + "\n";
  for (const auto& file : contents.set_aside)
    text += "aside " + Escaped(file.name) + " " + Escaped(file.aside) + "\n";
  for (const auto& name : contents.created) text += "create " + Escaped(name) + "\n";
  if (contents.unpacking) text += "unpack\n";
  if (contents.placing) text += "place\n";
  return text;
}

JournalContents ParseJournal(std::string_view text) {
  JournalContents contents;
  std::size_t number = 0;
  bool archive_seen = false;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) break;  // a last record cut off: its change never came
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    if (number == 1) {
      if (line != JournalHeading) Damaged(number, "это не журнал этой версии программы");
      continue;
    }
    const auto words = Words(line);
    const std::string_view kind = words[0];
    if (!archive_seen) {
      if (kind != "archive" || words.size() != 2) Damaged(number, "нет имени архива");
      contents.archive = Unescaped(words[1], number);
      archive_seen = true;
    } else if (kind == "aside" && words.size() == 3) {
      contents.set_aside.push_back({Unescaped(words[1], number), Unescaped(words[2], number)});
    } else if (kind == "create" && words.size() == 2) {
      contents.created.push_back(Unescaped(words[1], number));
    } else if (kind == "unpack" && words.size() == 1) {
      contents.unpacking = true;
    } else if (kind == "place" && words.size() == 1) {
      contents.placing = true;
    } else {
      Damaged(number, "непонятная запись");
    }
  }
  return contents;
}

std::optional<JournalContents> ReadJournal(const std::filesystem::path& folder) {
  const std::filesystem::path path = folder / JournalName;
  const Standing standing = WhatStands(path);
  if (standing == Standing::Nothing) return std::nullopt;
  if (const char* reason = InTheWay(standing))
    throw Fault("прочитать журнал прерванной упаковки", JournalName, reason);
  const ByteBlock bytes = ReadFileBytes(path, JournalLimit);
  const std::string_view text(reinterpret_cast<const char*>(bytes.bytes.get()), bytes.size);
  return ParseJournal(text);
}

RunJournal::RunJournal(const std::filesystem::path& folder,
                       const std::filesystem::path& archive_name)
    : folder_(folder), file_(File::CreateExclusive(folder / JournalName)) {
  contents_.archive = archive_name;
  Append(JournalText(contents_));
  SyncFolder(folder_);  // the journal's own name, too, survives a power cut
}

void RunJournal::SetAside(const std::vector<SetAsideFile>& files) {
  if (files.empty()) return;
  std::string lines;
  for (const auto& file : files)
    lines += "aside " + Escaped(file.name) + " " + Escaped(file.aside) + "\n";
  Append(lines);
  contents_.set_aside.insert(contents_.set_aside.end(), files.begin(), files.end());
}

void RunJournal::Creates(const std::vector<std::filesystem::path>& names) {
  std::string lines;
  for (const auto& name : names) lines += "create " + Escaped(name) + "\n";
  Append(lines);
  contents_.created.insert(contents_.created.end(), names.begin(), names.end());
}

void RunJournal::Unpacking() {
  Append("unpack\n");
  contents_.unpacking = true;
}

void RunJournal::Placing() {
  Append("place\n");
  contents_.placing = true;
}

void RunJournal::Finish() {
  file_.Close();
  RemoveFile(folder_ / JournalName);
}

void RunJournal::Append(const std::string& lines) {
  file_.Write(AsBytes(lines));
  file_.Sync();
}

}  // namespace lodrepack
