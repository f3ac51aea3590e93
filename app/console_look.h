// What the console front end says about an archive without changing anything: the list of its
// members (--list), the test of every member's stream (--test), the comparison of two archives'
// contents (--compare), and the summary line after a repack.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "run/repack_run.h"

namespace lodrepack {

// How wide the console's own texts are, the help and the summary line: what a terminal shows
// on one row at the least.
inline constexpr std::size_t ConsoleColumns = 80;

// The unit a size is told in for people: МБ from a mebibyte on, КБ below.
struct SizeUnit {
  std::uint64_t bytes;
  const char* name;  // " МБ", " КБ"
};
inline SizeUnit SizeUnitFor(std::uint64_t bytes) {
  return bytes >= (1u << 20) ? SizeUnit{1u << 20, " МБ"} : SizeUnit{1u << 10, " КБ"};
}

// A size for people: "740 байтов", "12,5 КБ", "107,3 МБ".
std::string SizeText(std::uint64_t bytes);

// The listing of an index: a heading, one line per member in index order (its name as messages
// show it, in a column as wide as the widest name, size, packed size or "-" when stored, the packed
// size in per cent of the size, the data offset), and a line of totals.
std::vector<std::string> ListingLines(const ArchiveIndex& index);

// "Итог: архив «a.lod» 1,6 МБ → «lod.lod» …": the source's size and lod.lod's, how much that is of
// the source, the members compressed and carried, and the time the run took; wrapped to `columns`
// (0: not wrapped, for a pipe or a file, where a script takes whole lines), between its parts
// where it can. A new archive larger than its source says why on a line of its own.
std::string SummaryLine(const std::filesystem::path& archive, const RunReport& report,
                        double seconds, std::size_t columns = ConsoleColumns);

// "Итог: из архива «a.lod» в папку «out» записано файлов — 3 (1,6 МБ); за 0,2 с": what an extract
// wrote; wrapped to `columns` (0: not wrapped).
std::string ExtractSummaryLine(const std::filesystem::path& archive,
                               const std::filesystem::path& folder, std::size_t files,
                               std::uint64_t bytes, double seconds,
                               std::size_t columns = ConsoleColumns);

// Prints the listing of the archive on `out`; a refused archive is one line on `err`. The exit
// status: 0, or 1 when the archive cannot be read or a line of the listing cannot be written
// (the listing stops there).
int ListArchive(const std::filesystem::path& archive, std::FILE* out = stdout,
                std::FILE* err = stderr);

// Checks every member of the archive as the run's read-back does: prints each bad member on
// `out` and a closing line with the count; a refused archive is one line on `err`. With
// `progress`, a terminal's stderr shows how far it has come. The exit status: 0 when every member
// is good, 1 otherwise; a write to `out` or `err` that fails ends the test, exit 1.
int TestArchive(const std::filesystem::path& archive, bool progress, std::FILE* out = stdout,
                std::FILE* err = stderr);

// Compares what `a` and `b` hold, each an archive or a folder of member files (archive_compare.h):
// prints on `out` a line for each member that differs (only in the first, only in the second, or
// a different content with both sizes; none when `quiet`) and a closing line with the count. An
// input that cannot be read, a member stream that is not good included, is one line on `err`. The
// exit status: 0 when the contents are the same, 1 when they differ, 2 when they cannot be
// compared or a line cannot be written (the comparison stops there).
int CompareArchives(const std::filesystem::path& a, const std::filesystem::path& b, bool quiet,
                    std::FILE* out = stdout, std::FILE* err = stderr);

}  // namespace lodrepack
