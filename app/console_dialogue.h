// The console front end's side of a run: messages on stdout, warnings and questions on stderr
// (so that a redirected stdout still lets the user answer), answers from stdin, and the progress
// line on a terminal's stderr.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/process.h"
#include "base/text.h"
#include "run/dialogue.h"

namespace lodrepack {

// The progress line: "Упаковка: 37 % (40 из 107 МБ элементов)", redrawn in place at most ten
// times a second (a new step at once). It names what it counts: the members' bytes while packing,
// the archive's while checking. It is cut to fit the terminal's width as it is at each drawing,
// one column short of it so that the cursor never wraps to a new row, and its erase leaves nothing.
// A step that cannot be measured (the unpacking, which writes to the same console) shows nothing.
class ProgressLine {
 public:
  using Write = std::function<void(std::string_view)>;
  using Columns = std::function<std::size_t()>;  // the terminal's width now; 0 when unknown
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  ProgressLine(
      bool shown, Write write, Columns columns,
      Clock now = [] { return std::chrono::steady_clock::now(); });
  // The line on a stream's terminal, as wide as the terminal is.
  static ProgressLine On(std::FILE* stream, bool shown);

  void Show(const Progress& progress);
  // Takes the line away, so that what is printed next starts on a clean line.
  void Erase();

 private:
  bool shown_;
  Write write_;
  Columns columns_;
  Clock now_;
  std::size_t width_ = 0;  // of the widest text drawn since the line was last erased
  RunStep step_ = RunStep::Unpacking;
  std::string drawn_;
  std::chrono::steady_clock::time_point drawn_at_;
};

// A box as one line: "1 Этап: Начало распаковки файлов.", and with a title that ends with its
// own mark, without the colon: "Внимание! Данная программа …".
std::string BoxLine(const std::string& title, const std::string& text);

// The progress line of a run, as the console shows it (for its test, without a terminal).
std::string ProgressText(const Progress& progress);

// The longest line of input read as an answer, in bytes: a longer one is no answer.
inline constexpr std::size_t AnswerLimit = 4096;
// How many lines that are no answer a question reads before it is no longer asked.
inline constexpr int MostAnswersNotUnderstood = 3;
// How many characters of a line that is no answer are shown again.
inline constexpr std::size_t AnswerShownLength = 40;

// Where the console dialogue writes and reads; the process's own streams by default.
struct ConsoleStreams {
  std::FILE* out = stdout;
  std::FILE* err = stderr;
  // The next line of input, at most AnswerLimit bytes of it (base/text.h: ReadLine).
  std::function<LineRead(std::string&)> read_line;
  // Whether an answer read is written after its question: an input that is no terminal shows
  // the user nothing, and the next line would start after the question.
  bool echo_answers = !IsTerminal(stdin);
};

// What the console is asked to say, from its command line.
struct ConsoleChoices {
  bool yes = false;  // every question answered Yes, and not asked
  // Only the questions asked, the warnings and errors, and the run's last message (TellHeld):
  // neither the notice nor the messages of the stages.
  bool quiet = false;
  bool progress = false;  // the progress line on stderr
};

class ConsoleDialogue : public Dialogue {
 public:
  ConsoleDialogue(std::filesystem::path archive, ConsoleChoices choices,
                  ConsoleStreams streams = {});

  Answer AskYesNo(const std::string& text, const std::string& title) override;
  void Tell(const std::string& text, const std::string& title) override;
  void Warn(const std::string& text, const std::string& title) override;
  std::filesystem::path ChooseArchive(const std::string&) override { return archive_; }
  std::unique_ptr<ChildProcess> LaunchMinimized(const Launch& launch) override;
  bool StopRequested() override;
  void ShowProgress(const Progress& progress) override { progress_.Show(progress); }

  void EraseProgress() { progress_.Erase(); }
  // A quiet dialogue holds back the messages of the run; this says the last, once the run has
  // ended with it. Nothing otherwise.
  void TellHeld();

  // Why a question took No for its answer without the user's saying so.
  enum class Unanswered {
    InputEnded,     // the input ended first
    NotUnderstood,  // MostAnswersNotUnderstood lines were no answer, or one was too long
  };
  std::optional<Unanswered> unanswered() const { return unanswered_; }

 private:
  std::filesystem::path archive_;
  ConsoleChoices choices_;
  ConsoleStreams streams_;
  std::string held_;  // the last message held back
  ProgressLine progress_;
  std::optional<Unanswered> unanswered_;
};

}  // namespace lodrepack
