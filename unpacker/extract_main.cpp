// extract.dll -x [-o] ARCHIVE: writes every member of ARCHIVE into the current folder; with -o
// files already standing under members' names are replaced, without it the unpack is refused.
// extract.dll --version: prints "extract.dll VERSION" on stdout; --help (-h, and /? on Windows)
// prints the help there, in the console's words and within 80 columns.
// The unpacker ends with the program that started it (end_with_parent.h).
// Exit status: 0 done (or the help or the version shown), 1 a fault (one line on stderr) or output
// lost, 2 a wrong command line (the usage on stderr), 141 the reader of its output went away.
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
    "использование: extract.dll -x [-o] АРХИВ\n"
    "               extract.dll --help | --version";

// The help, each line within 80 columns.
int Help() {
  lodrepack::PrintLine(stdout, Usage);
  lodrepack::PrintLine(stdout,
                       "Распаковывает все элементы архива АРХИВ в текущую папку. Если под именем\n"
                       "элемента в ней уже есть файл, ничего не распаковывается.\n"
                       "  -x             распаковать архив\n"
                       "  -o             заменять файлы, что уже есть под именами элементов\n"
                       "  -h, --help     показать эту справку\n"
                       "      --version  показать версию\n"
                       "Код выхода: 0 готово, 1 ошибка, 2 неверная командная строка.");
  return 0;
}

bool IsHelp(const std::filesystem::path& word) {
  return word == "--help" || word == "-h" || lodrepack::IsPlatformHelpWord(word);
}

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

// The command line's words after the program's name: --help or --version alone, or -x, then -o
// or not, then the archive.
int lodrepack::ProgramMain(const std::vector<std::filesystem::path>& words) {
  UseUserLanguage();
  TakeBrokenPipesAsErrors();
  if (words.size() == 1 && IsHelp(words[0])) return CheckedExit(Help());
  if (words.size() == 1 && words[0] == "--version") return CheckedExit(ShowVersion());
  const bool replace = words.size() == 3 && words[1] == "-o";
  if ((words.size() != 2 && !replace) || words[0] != "-x") {
    PrintLine(stderr, std::string(Usage) + "\nПодробнее: extract.dll --help");
    return CheckedExit(2);
  }
  return CheckedExit(Run(words.back(), replace ? ExistingFiles::Replace : ExistingFiles::Refuse));
}
