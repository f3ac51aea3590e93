/*
 * Builds the console's reports on an archive, none of which change anything: the listing, the test
 * of every member's stream, the comparison of two contents, and the closing lines of a repack or
 * an extract. Each entry point reads its input, walks the members in index order, prints one line
 * per finding, and turns a refused input or lost output into an exit status. After each printed
 * line it checks whether the output has failed, so that it stops at once instead of working on
 * unseen. Shared helpers pad columns by UTF-8 characters rather than bytes, and round sizes,
 * percentages and seconds.
 */
#include "app/console_look.h"

#include <algorithm>
#include <cstdint>

#include "app/console_dialogue.h"
#include "archive/archive_compare.h"
#include "archive/archive_layout.h"
#include "archive/member_names.h"
#include "archive/stream_check.h"
#include "base/fault.h"
#include "base/file.h"
#include "base/plural.h"
#include "base/text.h"

namespace lodrepack {
namespace {

// Pads by characters, so Cyrillic headings line up with Latin names; a text already wider than
// `width` is returned whole, never cut.
std::string Left(const std::string& text, std::size_t width) {
  return text + std::string(width > Utf8Characters(text) ? width - Utf8Characters(text) : 0, ' ');
}

std::string Right(const std::string& text, std::size_t width) {
  return std::string(width > Utf8Characters(text) ? width - Utf8Characters(text) : 0, ' ') + text;
}

// The part in per cent, rounded: "57 %".
std::string Percent(std::uint64_t part, std::uint64_t whole) {
  // Rounds half up in integers: part 2 of whole 3 gives (400 + 3) / 6 = 67. Every caller here
  // tests `whole` for zero first, because a zero whole would divide by zero.
  return std::to_string((part * 200 + whole) / (whole * 2)) + " %";
}

// "0,2 с".
std::string SecondsText(double seconds) {
  // Rounds to tenths: 0.24 s gives 2.9, taken as 2, so "0,2 с"; 0.25 s gives 3.0, so "0,3 с".
  const auto tenths = static_cast<std::uint64_t>(seconds * 10 + 0.5);
  return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10) + " с";
}

constexpr std::size_t NameColumn = 14;
constexpr std::size_t NumberColumn = 11;

}  // namespace

std::string SizeText(std::uint64_t bytes) {
  // Below 10240 bytes the exact count is given with its plural noun. Above it one decimal is
  // given: 12800 bytes in КБ is (128000 + 512) / 1024 = 125 tenths, so "12,5 КБ".
  if (bytes < 10240) return Counted(bytes, nouns::Bytes);
  const SizeUnit unit = SizeUnitFor(bytes);
  const std::uint64_t tenths = (bytes * 10 + unit.bytes / 2) / unit.bytes;
  return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10) + unit.name;
}

std::vector<std::string> ListingLines(const ArchiveIndex& index) {
  // The name column is as wide as the widest name as shown (escapes make a name wider), so that
  // the columns after it stay aligned.
  std::vector<std::string> names;
  names.reserve(index.entries.size());
  // The column is never narrower than NameColumn, and it widens to the widest name as shown.
  std::size_t name_column = NameColumn;
  for (const IndexEntry& entry : index.entries) {
    names.push_back(DisplayMemberName(StoredName(entry.name)));
    name_column = std::max(name_column, Utf8Characters(names.back()));
  }
  std::vector<std::string> lines;
  lines.push_back(Left("Имя", name_column) + Right("Размер", NumberColumn) +
                  Right("Сжат до", NumberColumn) + Right("%", 6) + Right("Смещение", NumberColumn));
  std::uint64_t sizes = 0;
  std::uint64_t stored = 0;
  for (std::size_t i = 0; i < index.entries.size(); ++i) {
    const IndexEntry& entry = index.entries[i];
    // A packed size of 0 marks a member kept as it is, which shows "-" for its packed size and its
    // per cent. A member of size 0 also shows "-" for its per cent, since that figure would divide
    // by zero.
    const bool packed = entry.packed_size != 0;
    lines.push_back(
        Left(names[i], name_column) + Right(std::to_string(entry.size), NumberColumn) +
        Right(packed ? std::to_string(entry.packed_size) : "-", NumberColumn) +
        Right(packed && entry.size != 0 ? Percent(entry.packed_size, entry.size) : "-", 6) +
        Right(std::to_string(entry.data_offset), NumberColumn));
    sizes += entry.size;
    // The archive total adds up StoredLength for each entry, the same sum that TestArchive uses as
    // its progress total.
    stored += StoredLength(entry);
  }
  std::string totals = "Всего " + Counted(index.entries.size(), nouns::Members) + ", " +
                       Counted(sizes, nouns::Bytes) + ", в архиве " + Counted(stored, nouns::Bytes);
  if (sizes != 0) totals += " (" + Percent(stored, sizes) + ")";
  lines.push_back(totals);
  return lines;
}

std::string SummaryLine(const std::filesystem::path& archive, const RunReport& report,
                        double seconds, std::size_t columns) {
  // An empty output path in the report falls back to OutputName.
  std::string line =
      "Итог: архив «" + DisplayName(archive) + "» " + SizeText(report.source_bytes) + " → «" +
      (report.output.empty() ? std::string(OutputName) : DisplayPath(report.output)) + "» " +
      SizeText(report.output_bytes);
  if (report.source_bytes != 0)
    line += " (" + Percent(report.output_bytes, report.source_bytes) + ")";
  line += "; сжато: " + Counted(report.compressed, nouns::Members) +
          ", перенесено как есть: " + Counted(report.carried, nouns::Members) + "; за " +
          SecondsText(seconds);
  std::string larger;
  // The note on the table of contents's fixed DataAreaStart bytes appears only when the new
  // archive came out larger than its source.
  if (report.output_bytes > report.source_bytes)
    larger = "Новый архив больше исходного: место под его оглавление всегда занимает " +
             Counted(DataAreaStart, nouns::Bytes) + ", сколько бы в нём ни было элементов.";
  // With columns at 0 the line stays whole for scripts. The note is wrapped on its own, so it
  // always starts a new line.
  if (columns != 0) {
    line = WrappedText(line, columns);
    larger = WrappedText(larger, columns);
  }
  return larger.empty() ? line : line + "\n" + larger;
}

std::string ExtractSummaryLine(const std::filesystem::path& archive,
                               const std::filesystem::path& folder, std::size_t files,
                               std::uint64_t bytes, double seconds, std::size_t columns) {
  const std::string line = "Итог: из архива «" + DisplayName(archive) + "» в папку «" +
                           DisplayPath(folder) + "» записано файлов — " + std::to_string(files) +
                           " (" + SizeText(bytes) + "); за " + SecondsText(seconds);
  return columns != 0 ? WrappedText(line, columns) : line;
}

int ListArchive(const std::filesystem::path& archive, std::FILE* out, std::FILE* err) {
  ArchiveIndex index;
  try {
    // A refused archive comes back as a Fault, which is printed as one line on `err` with exit 1.
    index = CheckGivenArchive(archive);
  } catch (const Fault& fault) {
    PrintLine(err, std::string("Ошибка: ") + fault.what());
    return 1;
  }
  for (const std::string& line : ListingLines(index)) {
    PrintLine(out, line);
    if (OutputFailure(out)) return 1;  // the rest would be lost as well
  }
  return 0;
}

int TestArchive(const std::filesystem::path& archive, bool progress, std::FILE* out,
                std::FILE* err) {
  ArchiveIndex index;
  std::size_t bad = 0;
  // Drawn on `err`, and only when `progress` was asked for; otherwise Show and Erase do nothing.
  ProgressLine line = ProgressLine::On(err, progress);
  // Thrown from the callbacks once what the test says is being lost: it ends the test.
  struct OutputLost {};
  auto stop_when_output_lost = [out, err] {
    if (OutputFailure(out) || OutputFailure(err)) throw OutputLost{};
  };
  try {
    index = CheckGivenArchive(archive);
    File file = File::OpenRead(archive);
    std::uint64_t total = 0;
    // The progress total is the bytes that the members occupy in the archive, which matches the
    // "архива" unit of the Checking step.
    for (const IndexEntry& entry : index.entries) total += StoredLength(entry);
    bad = TestStreams(
        file, index, 0,
        [&](const BadMember& member) {
          // The progress line is erased first, so a bad member's line never lands in the middle of
          // it.
          line.Erase();
          PrintLine(out,
                    MemberLabel(member.index, index.entries[member.index]) + ": " + member.reason);
          stop_when_output_lost();
        },
        [&](std::uint64_t done) {
          line.Show({RunStep::Checking, done, total});
          stop_when_output_lost();
        });
  } catch (const OutputLost&) {
    // The output is already lost, so the test ends with exit 1 and nothing more is printed.
    return 1;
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
  // Any bad member gives exit 1, after the count of bad members out of all of them.
  PrintLine(out, name + "испорчено " + std::to_string(bad) + " из " +
                     Counted(index.entries.size(), nouns::OfMembers));
  return 1;
}

namespace {

// "в первом архиве", "во второй папке": where a member is, for the lines of a comparison.
std::string InSide(const ComparedSide& side, bool first) {
  // A folder and an archive take different grammatical genders in Russian, so each side gets its
  // own wording.
  if (side.folder()) return first ? "в первой папке" : "во второй папке";
  return first ? "в первом архиве" : "во втором архиве";
}

}  // namespace

int CompareArchives(const std::filesystem::path& a, const std::filesystem::path& b, bool quiet,
                    std::FILE* out, std::FILE* err) {
  // Thrown once what the comparison says is being lost: it ends the comparison.
  struct OutputLost {};
  ComparisonCounts counts;
  try {
    ComparedSide first(a);
    ComparedSide second(b);
    counts = CompareContents(first, second, [&](const MemberDifference& found) {
      using Kind = MemberDifference::Kind;
      std::string line = "«" + found.shown + "»: ";
      switch (found.kind) {
        case Kind::OnlyInA:
          line += "только " + InSide(first, true);
          break;
        case Kind::OnlyInB:
          line += "только " + InSide(second, false);
          break;
        case Kind::Content:
          line += "разное содержимое: " + Counted(found.size_a, nouns::Bytes) + " " +
                  InSide(first, true) + ", " + Counted(found.size_b, nouns::Bytes) + " " +
                  InSide(second, false);
          break;
      }
      // The line is still built when quiet, but only printing is skipped; the counts returned by
      // CompareContents are the same either way.
      if (quiet) return;
      PrintLine(out, line);
      if (OutputFailure(out)) throw OutputLost{};
    });
  } catch (const OutputLost&) {
    return 2;
  } catch (...) {
    PrintLine(err,
              "Ошибка: " + CurrentFailure("", "Не хватает памяти, чтобы сравнить «" +
                                                  DisplayPath(a) + "» и «" + DisplayPath(b) + "»"));
    return 2;
  }
  std::string line = "«" + DisplayPath(a) + "» и «" + DisplayPath(b) + "»: ";
  line += counts.differences == 0
              ? "содержимое совпадает (" + Counted(counts.members, nouns::Members) + ")"
              : "содержимое различается у " + std::to_string(counts.differences) + " из " +
                    Counted(counts.members, nouns::OfMembers);
  // Unlike the summary lines, this closing line is always wrapped to ConsoleColumns.
  PrintLine(out, WrappedText(line, ConsoleColumns));
  if (OutputFailure(out)) return 2;
  // Exit 0 means the contents match and 1 means they differ; 2 is left for failures.
  return counts.differences == 0 ? 0 : 1;
}

}  // namespace lodrepack
