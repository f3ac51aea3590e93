// lodrepack-cli: the repacking run in a console, for scripts; a look into an archive; its
// members extracted into a folder (run/extract_run.h); and a comparison of two archives'
// contents (archive/archive_compare.h). Its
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
#include <optional>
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
#include "run/extract_run.h"
#include "run/repack_run.h"

namespace lodrepack {
namespace {

constexpr const char* UsageLine =
    "использование: lodrepack-cli [--yes] [--quiet] [--direct] [-o НОВЫЙ] АРХИВ";

// The help, each line within ConsoleColumns.
int Help() {
  PrintLine(stdout, UsageLine);
  PrintLine(stdout,
            "               lodrepack-cli [--put ПУТЬ | --merge АРХИВ2 | --delete ИМЯ |\n"
            "                              --rename СТАРОЕ:НОВОЕ]... [-yq] [-o НОВЫЙ] АРХИВ\n"
            "               lodrepack-cli --list АРХИВ | --test [--quiet] АРХИВ\n"
            "               lodrepack-cli --extract [--quiet] АРХИВ ПАПКА [ЭЛЕМЕНТ...]\n"
            "               lodrepack-cli --compare [--quiet] А Б\n"
            "               lodrepack-cli --help | --version\n"
            "Пересобирает LOD-архив АРХИВ в новый архив lod.lod рядом с ним, сжимая его\n"
            "элементы zlib.\n"
            "  -y, --yes      отвечать «да» на все вопросы\n"
            "  -q, --quiet    только вопросы, предупреждения, ошибки и последняя строка\n"
            "  -d, --direct   брать элементы прямо из архива, без распаковщика: в папке\n"
            "                 не появится ни распакованных, ни рабочих файлов\n"
            "  -o, --output НОВЫЙ  путь нового архива вместо lod.lod рядом с исходным;\n"
            "                 в другую папку — только с -d или изменениями; имя самого\n"
            "                 исходного — заменить его новым, когда тот готов и проверен\n"
            "Изменения: новый архив — исходный с ними; сам исходный не меняется, если\n"
            "его не назвать в -o.\n"
            "      --put ПУТЬ         заменить элемент файлом с тем же именем или добавить\n"
            "                         его; у папки — каждый файл прямо в ней\n"
            "      --merge АРХИВ2     так же взять каждый элемент другого архива\n"
            "      --delete ИМЯ       не брать элемент в новый архив\n"
            "      --rename СТАР:НОВ  переименовать элемент\n"
            "  -l, --list     показать элементы архива, ничего не меняя\n"
            "  -t, --test     проверить каждый элемент архива, ничего не меняя\n"
            "  -x, --extract  записать элементы архива (все или названные, в любом регистре)\n"
            "                 файлами в ПАПКУ; создаёт её, если её нет; файлы не заменяет\n"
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
            "или поток элемента повреждён).\n"
            "При любом параметре код 141: программа, читавшая вывод, закрыла его.");
  return 0;
}

bool IsHelp(std::string_view word) {
  return word == "--help" || word == "-h" || IsPlatformHelpWord(PathFromUtf8(word));
}

enum class Mode { Repack, List, Test, Extract, Compare };

// The option that chose the mode, as messages name it.
const char* ModeOption(Mode mode) {
  switch (mode) {
    case Mode::List:
      return "«--list»";
    case Mode::Test:
      return "«--test»";
    case Mode::Extract:
      return "«--extract»";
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
  MemberSource members = MemberSource::UnpackedFiles;
  EditRequest edits;
  std::filesystem::path output;
  std::filesystem::path archive;
  std::filesystem::path folder;              // --extract's
  std::vector<std::filesystem::path> named;  // --extract's members, when named
  std::filesystem::path second;              // what --compare compares the archive with
};

// The options that take the next word as their value.
bool TakesValue(std::string_view option) {
  return option == "--put" || option == "--merge" || option == "--delete" || option == "--rename" ||
         option == "--output" || option == "-o";
}

// Takes an edit option's value; what is wrong with it, or an empty text.
std::string TakeEdit(std::string_view option, const std::filesystem::path& value,
                     EditRequest& edits) {
  const std::string word = PathToUtf8(value);
  if (word.empty()) return "пустое значение у параметра «" + std::string(option) + "»";
  if (option == "--put") {
    edits.puts.push_back(value);
  } else if (option == "--merge") {
    edits.merges.push_back(value);
  } else if (option == "--delete") {
    edits.deletes.push_back(word);
  } else {
    const std::size_t colon = word.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == word.size())
      return "параметр «--rename» ждёт СТАРОЕ:НОВОЕ, а не " + CommandWord(value);
    edits.renames.emplace_back(word.substr(0, colon), word.substr(colon + 1));
  }
  return {};
}

// Whether a relative path can be made whole: it needs the current folder, which may have gone
// (removed under the shell). One that cannot is said so.
bool CurrentFolderThere(const std::filesystem::path& path, const char* operation) {
  std::error_code error;
  static_cast<void>(std::filesystem::absolute(path, error));
  if (!error) return true;
  PrintLine(stderr, Fault(operation, DisplayPath(path),
                          "текущая папка недоступна: " + ErrorCodeReason(error))
                        .what());
  return false;
}

// The exit status of a run that did not finish because it was asked to stop or its output was
// lost (a write that failed stops the run as Ctrl+C does; CheckedExit then says why, or, when the
// reader has gone, ends quietly), said on stderr: `what` («Упаковка») was stopped, and when it
// stopped of itself, that the folder is as it was. Nothing otherwise.
std::optional<int> StoppedStatus(bool finished, bool stopped_itself, const std::string& what) {
  const bool output_lost = OutputFailure(stdout) || OutputFailure(stderr);
  if (finished || (!console_stop::StopRequested() && !output_lost)) return std::nullopt;
  PrintLine(stderr,
            what + (stopped_itself ? " прервана; в папке ничего не изменилось." : " прервана."));
  return output_lost ? 1 : 130;
}

// Repacks the archive; the exit status.
int Repack(const CommandLine& command) {
  if (!CurrentFolderThere(command.archive, "открыть файл")) return 1;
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
  const RunOutcome outcome =
      RepackRun(dialogue, {.archive = command.archive,
                           .members = command.members,
                           .edits = command.edits.empty() ? nullptr : &command.edits,
                           .output = command.output,
                           .report = &report});
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  console_stop::RunEnded();
  dialogue.EraseProgress();
  // Only a run that stopped of itself has given the folder back; one that failed meanwhile has
  // said what it left.
  if (const auto status = StoppedStatus(outcome == RunOutcome::Finished,
                                        outcome == RunOutcome::Stopped, "Упаковка"))
    return *status;
  switch (outcome) {
    case RunOutcome::Finished:
      dialogue.TellHeld();
      // Wrapped for a person at a terminal; a script reading a pipe or a file takes whole lines.
      if (!command.quiet)
        PrintLine(stdout, SummaryLine(command.archive, report, took.count(),
                                      IsTerminal(stdout) ? ConsoleColumns : 0));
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

// Extracts the archive's members into the folder; the exit status.
int Extract(const CommandLine& command) {
  if (!CurrentFolderThere(command.folder, "открыть папку")) return 1;
  console_stop::CatchStopRequests();
  ConsoleDialogue dialogue(
      command.archive, {.quiet = command.quiet, .progress = !command.quiet && IsTerminal(stderr)});
  if (!GivenArchiveTaken(dialogue, command.archive)) return 1;
  // What a killed repack left in the folder, when it is an archive's, is settled first.
  try {
    std::error_code error;
    if (std::filesystem::is_directory(command.folder, error) &&
        !RecoverFolder(dialogue, std::filesystem::absolute(command.folder)))
      return 1;
  } catch (const Fault& fault) {
    PrintLine(stderr, fault.what());
    return 1;
  }
  ExtractReport report;
  const auto started = std::chrono::steady_clock::now();
  const ExtractOutcome outcome =
      ExtractRun(dialogue, {command.archive, command.folder, command.named}, &report);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  console_stop::RunEnded();
  dialogue.EraseProgress();
  if (const auto status = StoppedStatus(outcome == ExtractOutcome::Finished,
                                        outcome == ExtractOutcome::Stopped, "Распаковка"))
    return *status;
  if (outcome != ExtractOutcome::Finished) return 1;
  if (!command.quiet)
    PrintLine(stdout,
              ExtractSummaryLine(command.archive, command.folder, report.files, report.bytes,
                                 took.count(), IsTerminal(stdout) ? ConsoleColumns : 0));
  return 0;
}

// A wrong command line: what is wrong, the usage, and where to read more. Exit 2.
int WrongCommandLine(const std::string& what) {
  PrintLine(stderr, WrongCommandLineText("lodrepack-cli", what, UsageLine));
  return 2;
}

// The command line: options in any order, short ones alone or together (-yq), then the archive.
// "--" ends the options, so that an archive named "-x.lod" can be given. Help and the version
// are shown as soon as they are met. `failure` becomes the status that a failed write ends the
// program with: 2 for --compare, whose 1 says that the contents differ.
int Main(const std::vector<std::filesystem::path>& arguments, int& failure) {
  CommandLine command;
  std::vector<std::filesystem::path> operands;
  bool options_ended = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::filesystem::path& argument = arguments[i];
    const std::string word = PathToUtf8(argument);
    if (!options_ended && word == "--") {
      options_ended = true;
      continue;
    }
    if (!options_ended && IsHelp(word)) return Help();
    if (options_ended || !word.starts_with('-') || word == "-") {
      operands.push_back(argument);
      continue;
    }
    // The options the word gives: one long one, or each letter of short ones.
    std::vector<std::string> options;
    if (word.starts_with("--"))
      options.push_back(word);
    else
      for (const char letter : std::string_view(word).substr(1)) options.push_back({'-', letter});
    for (const std::string& option : options) {
      if (TakesValue(option)) {
        if (i + 1 == arguments.size())
          return WrongCommandLine("у параметра «" + option + "» нет значения");
        const std::filesystem::path& value = arguments[++i];
        if (option == "--output" || option == "-o") {
          if (!command.output.empty()) return WrongCommandLine("параметр «--output» дан дважды");
          if (value.empty()) return WrongCommandLine("пустое значение у параметра «--output»");
          command.output = value;
          continue;
        }
        if (std::string wrong = TakeEdit(option, value, command.edits); !wrong.empty())
          return WrongCommandLine(wrong);
        continue;
      }
      if (option == "--version") {
        PrintLine(stdout, std::string("lodrepack-cli ") + Version);
        return 0;
      }
      if (IsHelp(option)) return Help();
      if (option == "--yes" || option == "-y") {
        command.yes = true;
      } else if (option == "--quiet" || option == "-q") {
        command.quiet = true;
      } else if (option == "--direct" || option == "-d") {
        command.members = MemberSource::SourceArchive;
      } else if (option == "--list" || option == "-l" || option == "--test" || option == "-t" ||
                 option == "--extract" || option == "-x" || option == "--compare" ||
                 option == "-c") {
        const Mode mode = option == "--list" || option == "-l"      ? Mode::List
                          : option == "--test" || option == "-t"    ? Mode::Test
                          : option == "--extract" || option == "-x" ? Mode::Extract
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
  // The archive first; --extract takes the folder after it, and the members after that;
  // --compare what it compares the archive with.
  if (operands.empty()) return WrongCommandLine(NoArchiveGiven);
  if (PathToUtf8(operands[0]).empty()) return WrongCommandLine(EmptyArchiveName);
  command.archive = operands[0];
  if (command.mode == Mode::Extract) {
    if (operands.size() < 2) return WrongCommandLine("не указана папка, куда распаковать архив");
    if (operands[1].empty()) return WrongCommandLine("пустое имя папки");
    command.folder = operands[1];
    for (std::size_t i = 2; i < operands.size(); ++i) {
      if (operands[i].empty()) return WrongCommandLine("пустое имя элемента");
      command.named.push_back(operands[i]);
    }
  } else if (command.mode == Mode::Compare) {
    if (operands.size() < 2) return WrongCommandLine("для сравнения нужны два архива или папки");
    if (operands[1].empty()) return WrongCommandLine(EmptyArchiveName);
    if (operands.size() > 2) return WrongCommandLine(ExtraArgument(operands[2]));
    command.second = operands[1];
  } else if (operands.size() > 1) {
    return WrongCommandLine(ExtraArgument(operands[1]));
  }
  if (command.mode != Mode::Repack) {
    const std::string mode = ModeOption(command.mode);
    if (command.yes) return WrongCommandLine("параметр «--yes» не совмещается с " + mode);
    if (command.members == MemberSource::SourceArchive)
      return WrongCommandLine("параметр «--direct» не совмещается с " + mode);
    if (!command.output.empty())
      return WrongCommandLine("параметр «--output» не совмещается с " + mode);
    if (!command.edits.empty())
      return WrongCommandLine("изменения (--put, --merge, --delete, --rename) не совмещаются с " +
                              mode);
  }
  switch (command.mode) {
    case Mode::List:
      return ListArchive(command.archive);
    case Mode::Test:
      return TestArchive(command.archive, !command.quiet && IsTerminal(stderr));
    case Mode::Extract:
      return Extract(command);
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
