#include "app/console_look.h"

#include <algorithm>
#include <cstdint>

#include "app/console_dialogue.h"
#include "archive/archive_layout.h"
#include "archive/member_names.h"
#include "archive/stream_check.h"
#include "base/fault.h"
#include "base/file.h"
#include "base/plural.h"
#include "base/text.h"

namespace lodrepack {
namespace {

std::string Left(const std::string& text, std::size_t width) {
  return text + std::string(width > Utf8Characters(text) ? width - Utf8Characters(text) : 0, ' ');
}

std::string Right(const std::string& text, std::size_t width) {
  return std::string(width > Utf8Characters(text) ? width - Utf8Characters(text) : 0, ' ') + text;
}

// The part in per cent, rounded: "57 %".
std::string Percent(std::uint64_t part, std::uint64_t whole) {
  return std::to_string((part * 200 + whole) / (whole * 2)) + " %";
}

constexpr std::size_t NameColumn = 14;
constexpr std::size_t NumberColumn = 11;

}  // namespace

std::string SizeText(std::uint64_t bytes) {
  if (bytes < 10240) return Counted(bytes, nouns::Bytes);
  const bool megabytes = bytes >= (1u << 20);
  const std::uint64_t unit = megabytes ? (1u << 20) : (1u << 10);
  const std::uint64_t tenths = (bytes * 10 + unit / 2) / unit;
  return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10) +
         (megabytes ? " МБ" : " КБ");
}

std::vector<std::string> ListingLines(const ArchiveIndex& index) {
  std::vector<std::string> lines;
  lines.push_back(Left("Имя", NameColumn) + Right("Размер", NumberColumn) +
                  Right("Сжат до", NumberColumn) + Right("%", 6) + Right("Смещение", NumberColumn));
  std::uint64_t sizes = 0;
  std::uint64_t stored = 0;
  for (const IndexEntry& entry : index.entries) {
    const bool packed = entry.packed_size != 0;
    lines.push_back(
        Left(DisplayMemberName(StoredName(entry.name)), NameColumn) +
        Right(std::to_string(entry.size), NumberColumn) +
        Right(packed ? std::to_string(entry.packed_size) : "-", NumberColumn) +
        Right(packed && entry.size != 0 ? Percent(entry.packed_size, entry.size) : "-", 6) +
        Right(std::to_string(entry.data_offset), NumberColumn));
    sizes += entry.size;
    stored += StoredLength(entry);
  }
  std::string totals = "Всего " + Counted(index.entries.size(), nouns::Members) + ", " +
                       Counted(sizes, nouns::Bytes) + ", в архиве " + Counted(stored, nouns::Bytes);
  if (sizes != 0) totals += " (" + Percent(stored, sizes) + ")";
  lines.push_back(totals);
  return lines;
}

std::string SummaryLine(const std::filesystem::path& archive, const RunReport& report,
                        double seconds) {
  const auto tenths = static_cast<std::uint64_t>(seconds * 10 + 0.5);
  std::string line = "Итог: «" + DisplayName(archive) + "» " + SizeText(report.source_bytes) +
                     " → «" + OutputName + "» " + SizeText(report.output_bytes);
  if (report.source_bytes != 0)
    line += " (" + Percent(report.output_bytes, report.source_bytes) + ")";
  line += "; сжато: " + Counted(report.compressed, nouns::Members) +
          ", перенесено как есть: " + Counted(report.carried, nouns::Members) + "; за " +
          std::to_string(tenths / 10) + "," + std::to_string(tenths % 10) + " с";
  return WrappedText(line, ConsoleColumns);
}

int ListArchive(const std::filesystem::path& archive, std::FILE* out, std::FILE* err) {
  ArchiveIndex index;
  try {
    index = ReadArchiveIndex(archive, {.names = true, .data = true});
  } catch (const Fault& fault) {
    PrintLine(err, std::string("Ошибка: ") + fault.what());
    return 1;
  }
  for (const std::string& line : ListingLines(index)) PrintLine(out, line);
  return 0;
}

int TestArchive(const std::filesystem::path& archive, bool progress, std::FILE* out,
                std::FILE* err) {
  ArchiveIndex index;
  std::size_t bad = 0;
  ProgressLine line = ProgressLine::On(err, progress);
  try {
    index = ReadArchiveIndex(archive, {.names = true, .data = true});
    File file = File::OpenRead(archive);
    std::uint64_t total = 0;
    for (const IndexEntry& entry : index.entries) total += StoredLength(entry);
    bad = TestStreams(
        file, index, 0,
        [&](const BadMember& member) {
          line.Erase();
          PrintLine(out,
                    MemberLabel(member.index, index.entries[member.index]) + ": " + member.reason);
        },
        [&](std::uint64_t done) {
          line.Show({RunStep::Checking, done, total});
        });
  } catch (const Fault& fault) {
    line.Erase();
    PrintLine(err, std::string("Ошибка: ") + fault.what());
    return 1;
  }
  line.Erase();
  const std::string name = "«" + DisplayName(archive) + "»: ";
  if (bad == 0) {
    PrintLine(out, name + "все элементы в порядке (" +
                       Counted(index.entries.size(), nouns::Members) + ")");
    return 0;
  }
  PrintLine(out, name + "испорчено " + std::to_string(bad) + " из " +
                     Counted(index.entries.size(), nouns::OfMembers));
  return 1;
}

}  // namespace lodrepack
