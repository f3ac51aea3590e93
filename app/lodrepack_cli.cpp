// lodrepack-cli: the repacking run in a console, for scripts; and a look into an archive.
//
//   lodrepack-cli [--yes] [--quiet] ARCHIVE
//   lodrepack-cli --list ARCHIVE | --test [--quiet] ARCHIVE
//   lodrepack-cli --help | --version
//
// A run's messages go to stdout as "TITLE: TEXT" ("TITLE TEXT" when the title ends with ! . or
// ?), warnings and questions to stderr, so that a redirected stdout still lets the user answer.
// While packing and checking, a terminal's stderr shows one progress line (console_dialogue.h); a
// stderr that is a pipe or a file gets none, nor does --quiet (-q). Questions, asked with "[д/н]",
// are answered on stdin with y, yes, д or да, or n, no, н or нет, in any case (an answer from a
// file may be UTF-8, or in the console's or the ANSI code page on Windows); --yes (-y) answers Yes
// to them all. A finished run ends with a summary line, in 80 columns (not with -q). Ctrl+C
// (SIGINT, SIGTERM, SIGHUP; on Windows Ctrl+Break and closing the console too) stops the run at
// its next step: nothing of the run's is left, as after a failure.
// --list (-l) prints every member of an archive and the totals; --test (-t) checks every
// member's stream and prints each one that is bad; neither writes a file.
// Exit status: 0 finished (or help, version, a list or a test that found nothing wrong), 1 error,
// compression warning or a test that found a bad member, 2 wrong command line, 3 answered No (or
// no answer before the input ended), 130 stopped.
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "app/console_dialogue.h"
#include "app/console_look.h"
#include "app/console_stop.h"
#include "base/fault.h"
#include "base/text.h"
#include "base/version.h"
#include "run/repack_run.h"

namespace lodrepack {
namespace {

constexpr const char* UsageLine = "использование: lodrepack-cli [--yes] [--quiet] АРХИВ";

int Usage() {
  PrintLine(stderr, UsageLine);
  return 2;
}

// The help, each line within ConsoleColumns.
int Help() {
  PrintLine(stdout, UsageLine);
  PrintLine(stdout,
            "               lodrepack-cli --list АРХИВ | --test [--quiet] АРХИВ\n"
            "               lodrepack-cli --help | --version\n"
            "Пересобирает LOD-архив АРХИВ в новый архив lod.lod рядом с ним, сжимая его\n"
            "элементы zlib.\n"
            "  -y, --yes      отвечать «да» на все вопросы\n"
            "  -q, --quiet    не показывать ход работы и итог\n"
            "  -l, --list     показать элементы архива, ничего не меняя\n"
            "  -t, --test     проверить каждый элемент архива, ничего не меняя\n"
            "  -h, --help     показать эту справку\n"
            "      --version  показать версию\n"
            "Вопросы выводятся в stderr, ответы (д, да, н, нет или y, yes, n, no) читаются\n"
            "из stdin.\n"
            "Код выхода: 0 готово, 1 ошибка (или испорченный элемент при --test),\n"
            "2 неверная командная строка, 3 ответ «нет», 130 прервано (Ctrl+C).");
  return 0;
}

bool IsHelp(const std::filesystem::path& argument) {
#ifdef _WIN32
  if (argument == "/?") return true;
#endif
  return argument == "--help" || argument == "-h";
}

enum class Mode { Repack, List, Test };

struct CommandLine {
  Mode mode = Mode::Repack;
  bool yes = false;
  bool quiet = false;
  std::filesystem::path archive;
};

// Repacks the archive; the exit status.
int Repack(const CommandLine& command) {
  // A relative path needs the current folder, which may have gone (removed under the shell).
  std::error_code error;
  static_cast<void>(std::filesystem::absolute(command.archive, error));
  if (error) {
    PrintLine(stderr, Fault("открыть файл", PathToUtf8(command.archive),
                            "текущая папка недоступна: " + ErrorCodeReason(error))
                          .what());
    return 1;
  }
  console_stop::CatchStopRequests();
  // The run takes the path as it was given, and names it so.
  ConsoleDialogue dialogue(command.archive, command.yes, !command.quiet && IsTerminal(stderr));
  // What a killed run left in the archive's folder is settled before anything is asked.
  try {
    RecoverFolder(dialogue, std::filesystem::absolute(command.archive).parent_path());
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
  if (console_stop::StopRequested() && outcome != RunOutcome::Finished) {
    // Only a run that stopped of itself has given the folder back; one that failed meanwhile
    // has said what it left.
    PrintLine(stderr, outcome == RunOutcome::Stopped
                          ? "Упаковка прервана; в папке ничего не изменилось."
                          : "Упаковка прервана.");
    return 130;
  }
  switch (outcome) {
    case RunOutcome::Finished:
      if (!command.quiet) PrintLine(stdout, SummaryLine(command.archive, report, took.count()));
      return 0;
    case RunOutcome::Declined:
    case RunOutcome::Cancelled:
      if (dialogue.input_ended())
        PrintLine(stderr, "Ввод закончился без ответа на вопрос; упаковка не начата.");
      return 3;
    case RunOutcome::Failed:
    case RunOutcome::CompressionFailed:
    case RunOutcome::Stopped:
      break;
  }
  return 1;
}

int Main(const std::vector<std::filesystem::path>& arguments) {
  CommandLine command;
  for (const auto& argument : arguments) {
    if (IsHelp(argument)) return Help();
    if (argument == "--version") {
      PrintLine(stdout, std::string("lodrepack-cli ") + Version);
      return 0;
    }
    if (argument == "--yes" || argument == "-y")
      command.yes = true;
    else if (argument == "--quiet" || argument == "-q")
      command.quiet = true;
    else if ((argument == "--list" || argument == "-l") && command.mode == Mode::Repack)
      command.mode = Mode::List;
    else if ((argument == "--test" || argument == "-t") && command.mode == Mode::Repack)
      command.mode = Mode::Test;
    else if (command.archive.empty() && !argument.empty() && argument.native()[0] != '-')
      command.archive = argument;
    else
      return Usage();
  }
  if (command.archive.empty() || (command.mode != Mode::Repack && command.yes)) return Usage();
  switch (command.mode) {
    case Mode::List:
      return ListArchive(command.archive);
    case Mode::Test:
      return TestArchive(command.archive, !command.quiet && IsTerminal(stderr));
    case Mode::Repack:
      break;
  }
  return Repack(command);
}

}  // namespace
}  // namespace lodrepack

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
#else
int main(int argc, char** argv) {
#endif
  lodrepack::UseUserLanguage();
  // Whatever escapes the run's own error policy is one line and exit 1, never an abort.
  try {
    return lodrepack::Main(std::vector<std::filesystem::path>(argv + 1, argv + argc));
  } catch (const std::exception& error) {
    lodrepack::PrintLine(stderr, std::string("Ошибка: ") + error.what());
  } catch (...) {
    lodrepack::PrintLine(stderr, "Ошибка: непредвиденный сбой программы");
  }
  return 1;
}
