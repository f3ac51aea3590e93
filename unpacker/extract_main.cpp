// extract.dll -x [-o] ARCHIVE: writes every member of ARCHIVE into the current folder; with -o
// files already standing under members' names are replaced, without it the unpack is refused.
// extract.dll --version: prints "extract.dll VERSION" on stdout.
// The unpacker ends with the program that started it (end_with_parent.h).
// Exit status: 0 done (or the version shown), 1 a fault (one line on stderr) or output lost, 2 a
// wrong command line, 141 the reader of its output went away.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "base/fault.h"
#include "base/program_entry.h"
#include "base/text.h"
#include "base/version.h"
#include "unpacker/end_with_parent.h"
#include "unpacker/extract.h"

namespace {

constexpr const char* Usage =
    "Использование: extract.dll -x [-o] АРХИВ\n"
    "               extract.dll --version\n"
    "Распаковывает все элементы архива в текущую папку. Если под именем элемента в ней уже есть\n"
    "файл, ничего не распаковывается; с -o такие файлы заменяются. --version показывает версию.";

int ShowVersion() {
  lodrepack::PrintLine(stdout, std::string("extract.dll ") + lodrepack::Version);
  return 0;
}

int Run(const std::filesystem::path& archive, lodrepack::ExistingFiles existing) {
  lodrepack::EndWithParent();
  try {
    lodrepack::ExtractArchive(archive, ".", 0, existing);
    return 0;
  } catch (...) {
    const std::string what_failed =
        lodrepack::FailedText(lodrepack::ExtractArchiveOperation, lodrepack::DisplayName(archive));
    lodrepack::PrintLine(
        stderr, lodrepack::CurrentFailure(what_failed, what_failed + ": не хватает памяти"));
  }
  return 1;
}

}  // namespace

// The command line's words after the program's name: --version alone, or -x, then -o or not,
// then the archive.
int lodrepack::ProgramMain(const std::vector<std::filesystem::path>& words) {
  UseUserLanguage();
  TakeBrokenPipesAsErrors();
  if (words.size() == 1 && words[0] == "--version") return CheckedExit(ShowVersion());
  const bool replace = words.size() == 3 && words[1] == "-o";
  if ((words.size() != 2 && !replace) || words[0] != "-x") {
    PrintLine(stderr, Usage);
    return CheckedExit(2);
  }
  return CheckedExit(Run(words.back(), replace ? ExistingFiles::Replace : ExistingFiles::Refuse));
}
