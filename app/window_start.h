// How a window's run starts besides its button: with an archive named on the program's command
// line (`lodrepack data.lod`; a file manager's "Open with" and an archive dropped on the program's
// icon give the same), or with a .lod file dropped on the window while no run works. The archive
// is looked at first (GivenArchiveTaken): a folder, a name with nothing under it or a file that is
// no LOD archive ends the run at once with its «Ошибка» box. Otherwise the run takes that archive
// where it would have asked for one, and looks at it and its folder before its notice
// (RunOptions::archive): whatever it would refuse there ends it with no question asked. What the
// two windows' command lines mean, and their help; and their exit status, which tells whether the
// last run ended with an error.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/command_line_words.h"
#include "base/text.h"
#include "base/version.h"
#include "run/dialogue.h"
#include "run/repack_run.h"

namespace lodrepack {

inline constexpr const char* WindowUsage = "использование: lodrepack [АРХИВ]";
// The help, each line within 80 columns.
inline constexpr const char* WindowHelp =
    "использование: lodrepack [АРХИВ]\n"
    "               lodrepack --help | --version\n"
    "Открывает окно с кнопкой «Запуск», которая пересобирает LOD-архив в новый архив\n"
    "lod.lod рядом с ним, сжимая его элементы zlib. С АРХИВОМ упаковка начинается\n"
    "сразу, без окна выбора файла; так же её начинает архив, брошенный на окно.\n"
    "  -h, --help     показать эту справку\n"
    "      --version  показать версию";

inline std::string WindowVersion() { return std::string("lodrepack ") + Version; }

struct WindowCommandLine {
  enum class Action {
    ShowWindow,  // the window, and a run at once when an archive is given
    ShowHelp,
    ShowVersion,
    Wrong,  // more than one archive, an empty one, or an option it does not know
  };
  Action action = Action::ShowWindow;
  std::filesystem::path archive;  // empty: the run asks for one
  std::string wrong;              // what is wrong, in the console's words
};

// The words after the program's name. Help and the version are shown as soon as they are met,
// as the console shows them.
inline WindowCommandLine ParseWindowCommandLine(const std::vector<std::filesystem::path>& words) {
  using Action = WindowCommandLine::Action;
  WindowCommandLine command;
  const auto wrong = [](std::string what) {
    return WindowCommandLine{.action = Action::Wrong, .wrong = std::move(what)};
  };
  for (const std::filesystem::path& word : words) {
    if (word == "--help" || word == "-h") return {.action = Action::ShowHelp};
    if (word == "--version") return {.action = Action::ShowVersion};
    if (word.empty()) return wrong(EmptyArchiveName);
    if (word.native()[0] == '-') return wrong(UnknownOption(word));
    if (!command.archive.empty()) return wrong(ExtraArgument(word));
    command.archive = word;
  }
  return command;
}

// What a window says of a wrong command line, as the console says it: what is wrong, the usage
// and where to read more.
inline std::string WindowWrongCommandLine(const WindowCommandLine& command) {
  return WrongCommandLineText("lodrepack", command.wrong, WindowUsage);
}

// Whether a window's run on `archive` (empty: it asks for one) ends with an error: the archive
// given refused, the «Ошибка» box, or a compression warning. A run declined, cancelled, finished or
// stopped by the user ended with none.
inline bool RunFailed(Dialogue& dialogue, const std::filesystem::path& archive) {
  if (!archive.empty() && !GivenArchiveTaken(dialogue, archive)) return true;
  const RunOutcome outcome = RepackRun(dialogue, {.archive = archive});
  return outcome == RunOutcome::Failed || outcome == RunOutcome::CompressionFailed;
}

// A window's exit status, so that a script that starts it and waits for it can tell: 1 when its
// last run ended with an error, 0 otherwise (no run at all among them).
inline int WindowExitStatus(bool last_run_failed) { return last_run_failed ? 1 : 0; }

// Whether a file dropped on a window is one its run takes: a name ending with .lod, in any case.
inline bool IsArchiveName(const std::filesystem::path& file) {
  std::string extension = PathToUtf8(file.extension());
  for (char& c : extension) c = AsciiLower(c);
  return extension == ".lod";
}

}  // namespace lodrepack
