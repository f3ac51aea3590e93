// lodrepack-cli: the repacking run in a console, for scripts; a look into an archive; and a
// comparison of two archives' contents. Its
// command line, options and exit statuses are what Help() below prints (--help); the README
// shows them with examples.
//
// A run's messages go to stdout, warnings and questions to stderr, so that a redirected stdout
// still lets the user answer; a terminal's stderr shows one progress line (console_dialogue.h).
// Ctrl+C (SIGINT, SIGTERM, SIGHUP; on Windows Ctrl+Break and closing the console too) stops the
// run at its next step, as a failure does. Every write is checked: one that fails stops the run
// as Ctrl+C does and ends the program with a line on stderr, exit 1; a reader that goes away ends
// it quietly, exit 141.
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line_words.h"
#include "app/console_dialogue.h"
#include "app/console_look.h"
#include "app/console_stop.h"
#include "base/fault.h"
#include "base/program_entry.h"
#include "base/text.h"
#include "base/version.h"
#include "run/repack_run.h"

namespace lodrepack {
namespace {

constexpr const char* UsageLine = "использование: lodrepack-cli [--yes] [--quiet] АРХИВ";

// The help, each line within ConsoleColumns.
int Help() {
  PrintLine(stdout, UsageLine);
  PrintLine(stdout,
            "               lodrepack-cli --list АРХИВ | --test [--quiet] АРХИВ\n"
            "               lodrepack-cli --compare [--quiet] А Б\n"
            "               lodrepack-cli --help | --version\n"
            "Пересобирает LOD-архив АРХИВ в новый архив lod.lod рядом с ним, сжимая его\n"
            "элементы zlib.\n"
            "  -y, --yes      отвечать «да» на все вопросы\n"
            "  -q, --quiet    только вопросы, предупреждения, ошибки и последняя строка\n"
            "  -l, --list     показать элементы архива, ничего не меняя\n"
            "  -t, --test     проверить каждый элемент архива, ничего не меняя\n"
            "  -c, --compare  сравнить содержимое А и Б (архивов или папок с файлами\n"
            "                 элементов), ничего не меняя; строка на каждое различие\n"
            "  -h, --help     показать эту справку\n"
            "      --version  показать версию\n"
            "Вопросы выводятся в stderr, ответы (д, да, н, нет или y, yes, n, no) читаются\n"
            "из stdin; пустой ответ (Enter) — «нет».\n"
            "Код выхода: 0 готово, 1 ошибка (или испорченный элемент при --test),\n"
            "2 неверная командная строка, 3 ответ «нет», 130 прервано (Ctrl+C).\n"
            "При --compare код выхода: 0 содержимое совпадает, 1 различается,\n"
            "2 неверная командная строка или А либо Б не удалось прочитать (архив\n"
            "или поток элемента повреждён).");
  return 0;
}

bool IsHelp(std::string_view word) {
  return word == "--help" || word == "-h" || IsPlatformHelpWord(PathFromUtf8(word));
}

enum class Mode { Repack, List, Test, Compare };

// The option that asks for a mode, as messages name it.
const char* ModeOption(Mode mode) {
  switch (mode) {
    case Mode::List:
      return "«--list»";
    case Mode::Test:
      return "«--test»";
    case Mode::Compare:
      return "«--compare»";
    case Mode::Repack:
      break;
  }
  return "";
}

struct CommandLine {
  Mode mode = Mode::Repack;
  bool yes = false;
  bool quiet = false;
  std::filesystem::path archive;
  std::filesystem::path second;  // what --compare compares the archive with
};

// Repacks the archive; the exit status.
int Repack(const CommandLine& command) {
  // A relative path needs the current folder, which may have gone (removed under the shell).
  std::error_code error;
  static_cast<void>(std::filesystem::absolute(command.archive, error));
  if (error) {
    PrintLine(stderr, Fault("открыть файл", DisplayPath(command.archive),
                            "текущая папка недоступна: " + ErrorCodeReason(error))
                          .what());
    return 1;
  }
  console_stop::CatchStopRequests();
  // The run takes the path as it was given, and names it so.
  ConsoleDialogue dialogue(command.archive, {.yes = command.yes,
                                             .quiet = command.quiet,
                                             .progress = !command.quiet && IsTerminal(stderr)});
  // An archive that is none is refused at once; what a killed run left in the archive's folder
  // is settled before anything is asked.
  if (!GivenArchiveTaken(dialogue, command.archive)) return 1;
  try {
    if (!RecoverFolder(dialogue, std::filesystem::absolute(command.archive).parent_path()))
      return 1;
  } catch (const Fault& fault) {
    PrintLine(stderr, fault.what());
    return 1;
  }
  RunReport report;
  const auto started = std::chrono::steady_clock::now();
  const RunOutcome outcome = RepackRun(dialogue, {.report = &report});
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  console_stop::RunEnded();
  dialogue.EraseProgress();
  // A write that failed stops the run as Ctrl+C does; CheckedExit then says why, or, when the
  // reader has gone, ends quietly. Only a run that stopped of itself has given the folder back;
  // one that failed meanwhile has said what it left.
  const bool output_lost = OutputFailure(stdout) || OutputFailure(stderr);
  if ((console_stop::StopRequested() || output_lost) && outcome != RunOutcome::Finished) {
    PrintLine(stderr, outcome == RunOutcome::Stopped
                          ? "Упаковка прервана; в папке ничего не изменилось."
                          : "Упаковка прервана.");
    return output_lost ? 1 : 130;
  }
  switch (outcome) {
    case RunOutcome::Finished:
      dialogue.TellHeld();
      if (!command.quiet) PrintLine(stdout, SummaryLine(command.archive, report, took.count()));
      return 0;
    case RunOutcome::Declined:
    case RunOutcome::Cancelled:
      if (dialogue.unanswered() == ConsoleDialogue::Unanswered::InputEnded)
        PrintLine(stderr, "Ввод закончился без ответа на вопрос; упаковка не начата.");
      if (dialogue.unanswered() == ConsoleDialogue::Unanswered::NotUnderstood)
        PrintLine(stderr, "Ответ так и не понят; упаковка не начата.");
      return 3;
    case RunOutcome::Failed:
    case RunOutcome::CompressionFailed:
    case RunOutcome::Stopped:
      break;
  }
  return 1;
}

// A wrong command line: what is wrong, the usage, and where to read more. Exit 2.
int WrongCommandLine(const std::string& what) {
  PrintLine(stderr, WrongCommandLineText("lodrepack-cli", what, UsageLine));
  return 2;
}

// The command line: options in any order, short ones alone or together (-yq), then the archive
// (with --compare, the two names compared). "--" ends the options, so that an archive named
// "-x.lod" can be given. Help and the version are shown as soon as they are met. `failure`
// becomes the status that a failed write ends the program with: 2 for --compare, whose 1 says
// that the contents differ.
int Main(const std::vector<std::filesystem::path>& arguments, int& failure) {
  CommandLine command;
  bool options_ended = false;
  for (const auto& argument : arguments) {
    const std::string word = PathToUtf8(argument);
    if (!options_ended && word == "--") {
      options_ended = true;
      continue;
    }
    if (!options_ended && IsHelp(word)) return Help();
    if (options_ended || !word.starts_with('-') || word == "-") {
      // A second name is --compare's, which may come later; a third is never taken.
      if (!command.second.empty()) return WrongCommandLine(ExtraArgument(argument));
      if (word.empty()) return WrongCommandLine(EmptyArchiveName);
      (command.archive.empty() ? command.archive : command.second) = argument;
      continue;
    }
    // The options the word gives: one long one, or each letter of short ones.
    std::vector<std::string> options;
    if (word.starts_with("--"))
      options.push_back(word);
    else
      for (const char letter : std::string_view(word).substr(1)) options.push_back({'-', letter});
    for (const std::string& option : options) {
      if (option == "--version") {
        PrintLine(stdout, std::string("lodrepack-cli ") + Version);
        return 0;
      }
      if (IsHelp(option)) return Help();
      if (option == "--yes" || option == "-y") {
        command.yes = true;
      } else if (option == "--quiet" || option == "-q") {
        command.quiet = true;
      } else if (option == "--list" || option == "-l" || option == "--test" || option == "-t" ||
                 option == "--compare" || option == "-c") {
        const Mode mode = option == "--list" || option == "-l"   ? Mode::List
                          : option == "--test" || option == "-t" ? Mode::Test
                                                                 : Mode::Compare;
        if (command.mode != Mode::Repack && command.mode != mode)
          return WrongCommandLine(std::string("параметры ") + ModeOption(command.mode) + " и " +
                                  ModeOption(mode) + " не совмещаются");
        command.mode = mode;
      } else {
        return WrongCommandLine(UnknownOption(argument));
      }
    }
  }
  if (command.archive.empty()) return WrongCommandLine(NoArchiveGiven);
  if (command.mode != Mode::Compare && !command.second.empty())
    return WrongCommandLine(ExtraArgument(command.second));
  if (command.mode == Mode::Compare && command.second.empty())
    return WrongCommandLine("для сравнения нужны два архива или папки");
  if (command.mode != Mode::Repack && command.yes)
    return WrongCommandLine(std::string("параметр «--yes» не совмещается с ") +
                            ModeOption(command.mode));
  switch (command.mode) {
    case Mode::List:
      return ListArchive(command.archive);
    case Mode::Test:
      return TestArchive(command.archive, !command.quiet && IsTerminal(stderr));
    case Mode::Compare:
      failure = 2;
      return CompareArchives(command.archive, command.second, command.quiet);
    case Mode::Repack:
      break;
  }
  return Repack(command);
}

}  // namespace
}  // namespace lodrepack

// Whatever escapes the run's own error policy is one line and exit 1 (2 for --compare), never an
// abort.
int lodrepack::ProgramMain(const std::vector<std::filesystem::path>& arguments) {
  lodrepack::UseUserLanguage();
  lodrepack::TakeBrokenPipesAsErrors();
  int failure = 1;
  int status = 1;
  try {
    status = lodrepack::Main(arguments, failure);
  } catch (...) {
    lodrepack::PrintLine(stderr, "Ошибка: " + lodrepack::CurrentFailure("", "не хватает памяти"));
    status = failure;
  }
  return lodrepack::CheckedExit(status, failure);
}
