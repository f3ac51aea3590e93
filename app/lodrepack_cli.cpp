// lodrepack-cli: the repacking run in a console, for scripts.
//
//   lodrepack-cli [--yes] [--quiet] ARCHIVE
//   lodrepack-cli --help | --version
//
// Messages go to stdout as "TITLE: TEXT", warnings to stderr. While packing and checking, a
// terminal's stderr shows one progress line, redrawn in place and erased before anything else
// is printed; a stderr that is a pipe or a file gets none, nor does --quiet (-q). Questions are
// answered on stdin with y, yes, д or да, or n, no, н or нет, in any case (an answer from a file
// may be UTF-8, or in the console's or the ANSI code page on Windows); --yes (-y) answers Yes to
// them all. Ctrl+C (SIGINT, SIGTERM, SIGHUP; on Windows Ctrl+Break and closing the console too)
// stops the run at its next step: nothing of the run's is left, as after a failure. Exit status:
// 0 finished (or help and version shown), 1 error or compression warning, 2 wrong command line,
// 3 answered No (or no answer before the input ended), 130 stopped.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/console_answer.h"
#include "app/console_stop.h"
#include "app/process.h"
#include "base/fault.h"
#include "base/text.h"
#include "base/version.h"
#include "run/dialogue.h"
#include "run/repack_run.h"

namespace lodrepack {
namespace {

// "40 из 107 МБ": what is done of the whole, in the unit that suits the whole.
std::string Amount(const Progress& progress) {
  const bool megabytes = progress.total >= (1u << 20);
  const std::uint64_t unit = megabytes ? (1u << 20) : (1u << 10);
  auto in_units = [unit](std::uint64_t bytes) { return std::to_string((bytes + unit / 2) / unit); };
  return in_units(std::min(progress.done, progress.total)) + " из " + in_units(progress.total) +
         (megabytes ? " МБ" : " КБ");
}

// Characters on the screen, for UTF-8 text of one line.
std::size_t Width(std::string_view utf8) {
  std::size_t width = 0;
  for (const char c : utf8)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++width;
  return width;
}

// The progress line on a terminal's stderr: "Упаковка: 37 % (40 из 107 МБ)", redrawn in place at
// most ten times a second. A step that cannot be measured (the unpacking, which writes to the
// same console) shows nothing.
class ProgressLine {
 public:
  explicit ProgressLine(bool shown) : shown_(shown) {}

  void Show(const Progress& progress) {
    if (!shown_ || progress.Percent() < 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (width_ > 0 && progress.step == step_ && now - drawn_at_ < std::chrono::milliseconds(100))
      return;
    const std::string text = std::string(StepName(progress.step)) + ": " +
                             std::to_string(progress.Percent()) + " % (" + Amount(progress) + ")";
    if (width_ > 0 && text == drawn_) return;
    std::string line = "\r" + text;
    const std::size_t width = Width(text);
    if (width < width_) line.append(width_ - width, ' ');
    PrintText(stderr, line);
    width_ = std::max(width, width_);
    step_ = progress.step;
    drawn_ = text;
    drawn_at_ = now;
  }

  // Takes the line away, so that what is printed next starts on a clean line.
  void Erase() {
    if (width_ == 0) return;
    PrintText(stderr, "\r" + std::string(width_, ' ') + "\r");
    width_ = 0;
  }

 private:
  bool shown_;
  std::size_t width_ = 0;  // of the longest text drawn since the line was last erased
  RunStep step_ = RunStep::Unpacking;
  std::string drawn_;
  std::chrono::steady_clock::time_point drawn_at_;
};

class ConsoleDialogue : public Dialogue {
 public:
  ConsoleDialogue(std::filesystem::path archive, bool yes, bool progress_shown)
      : archive_(std::move(archive)), yes_(yes), progress_(progress_shown) {}

  Answer AskYesNo(const std::string& text, const std::string& title) override {
    progress_.Erase();
    PrintLine(stdout, title + ": " + text);
    if (yes_) {
      PrintLine(stdout, "y");
      return Answer::Yes;
    }
    for (;;) {
      std::fputs("[y/n] ", stdout);
      std::fflush(stdout);
      std::string line;
      if (!ReadLine(line)) {
        input_ended_ = true;
        return Answer::No;
      }
      const std::vector<std::string> readings = InputReadings(line);
      if (const std::optional<Answer> answer = ParseInput(readings)) return *answer;
      PrintLine(stderr, "ответ не понят: «" + EscapedText(readings.front()) + "»");
    }
  }
  void Tell(const std::string& text, const std::string& title) override {
    progress_.Erase();
    PrintLine(stdout, title + ": " + text);
  }
  void Warn(const std::string& text, const std::string& title) override {
    progress_.Erase();
    std::fflush(stdout);
    PrintLine(stderr, title + ": " + text);
  }
  std::filesystem::path ChooseArchive(const std::string&) override { return archive_; }
  std::unique_ptr<ChildProcess> LaunchMinimized(const Launch& launch) override {
    return StartProcess(launch, ConsoleWindow::Shared);
  }
  bool StopRequested() override { return console_stop::StopRequested(); }
  void ShowProgress(const Progress& progress) override { progress_.Show(progress); }
  void EraseProgress() { progress_.Erase(); }
  // Whether a question found the input at its end, with no answer.
  bool input_ended() const { return input_ended_; }

 private:
  std::filesystem::path archive_;
  bool input_ended_ = false;
  bool yes_;
  ProgressLine progress_;
};

constexpr const char* UsageLine = "usage: lodrepack-cli [--yes] [--quiet] ARCHIVE";

int Usage() {
  PrintLine(stderr, UsageLine);
  return 2;
}

int Help() {
  PrintLine(stdout, UsageLine);
  PrintLine(stdout, "       lodrepack-cli --help | --version");
  PrintLine(stdout,
            "Пересобирает LOD-архив ARCHIVE в новый архив lod.lod рядом с ним, сжимая его "
            "элементы zlib.\n"
            "  -y, --yes      отвечать «да» на все вопросы\n"
            "  -q, --quiet    не показывать ход упаковки\n"
            "  -h, --help     показать эту справку\n"
            "      --version  показать версию\n"
            "Код выхода: 0 готово, 1 ошибка, 2 неверная командная строка, 3 ответ «нет», "
            "130 прервано (Ctrl+C).");
  return 0;
}

bool IsHelp(const std::filesystem::path& argument) {
#ifdef _WIN32
  if (argument == "/?") return true;
#endif
  return argument == "--help" || argument == "-h";
}

int Main(const std::vector<std::filesystem::path>& arguments) {
  bool yes = false;
  bool quiet = false;
  std::filesystem::path archive;
  for (const auto& argument : arguments) {
    if (IsHelp(argument)) return Help();
    if (argument == "--version") {
      PrintLine(stdout, std::string("lodrepack-cli ") + Version);
      return 0;
    }
    if (argument == "--yes" || argument == "-y")
      yes = true;
    else if (argument == "--quiet" || argument == "-q")
      quiet = true;
    else if (archive.empty() && !argument.empty() && argument.native()[0] != '-')
      archive = argument;
    else
      return Usage();
  }
  if (archive.empty()) return Usage();
  console_stop::CatchStopRequests();
  // A relative path needs the current folder, which may have gone (removed under the shell).
  std::error_code error;
  static_cast<void>(std::filesystem::absolute(archive, error));
  if (error) {
    PrintLine(stderr, Fault("открыть файл", PathToUtf8(archive),
                            "текущая папка недоступна: " + ErrorCodeReason(error))
                          .what());
    return 1;
  }
  // The run takes the path as it was given, and names it so.
  ConsoleDialogue dialogue(archive, yes, !quiet && IsTerminal(stderr));
  const RunOutcome outcome = RepackRun(dialogue);
  console_stop::RunEnded();
  dialogue.EraseProgress();
  if (console_stop::StopRequested() && outcome != RunOutcome::Finished) {
    PrintLine(stderr, "Упаковка прервана; в папке ничего не изменилось.");
    return 130;
  }
  switch (outcome) {
    case RunOutcome::Finished:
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

}  // namespace
}  // namespace lodrepack

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
#else
int main(int argc, char** argv) {
#endif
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
