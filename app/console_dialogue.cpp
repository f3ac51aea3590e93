#include "app/console_dialogue.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "app/console_answer.h"
#include "app/console_look.h"
#include "app/console_stop.h"
#include "base/text.h"

namespace lodrepack {
namespace {

// What a step's amounts count, after the unit: the members' bytes as they are packed, the
// archive's as it is checked.
const char* WhatIsCounted(RunStep step) { return step == RunStep::Checking ? " архива" : " элементов"; }

// "40 из 107 МБ элементов": what is done of the whole, in the unit that suits the whole.
std::string Amount(const Progress& progress) {
  const SizeUnit unit = SizeUnitFor(progress.total);
  auto in_units = [&unit](std::uint64_t bytes) {
    return std::to_string((bytes + unit.bytes / 2) / unit.bytes);
  };
  return in_units(std::min(progress.done, progress.total)) + " из " + in_units(progress.total) +
         unit.name + WhatIsCounted(progress.step);
}

// The first `characters` characters of UTF-8 text.
std::string_view Cut(std::string_view utf8, std::size_t characters) {
  for (std::size_t i = 0, seen = 0; i < utf8.size(); ++i) {
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) continue;
    if (seen++ == characters) return utf8.substr(0, i);
  }
  return utf8;
}

// What the answers are asked with, the capital naming the answer an empty line gives; the
// answers themselves are read as console_answer.h says.
constexpr const char* Prompt = "[д/Н] ";

}  // namespace

std::string BoxLine(const std::string& title, const std::string& text) {
  const bool marked = title.ends_with('!') || title.ends_with('.') || title.ends_with('?');
  return title + (marked ? " " : ": ") + text;
}

std::string ProgressText(const Progress& progress) {
  return std::string(StepName(progress.step)) + ": " + std::to_string(progress.Percent()) + " % (" +
         Amount(progress) + ")";
}

ProgressLine::ProgressLine(bool shown, Write write, Columns columns, Clock now)
    : shown_(shown), write_(std::move(write)), columns_(std::move(columns)), now_(std::move(now)) {}

ProgressLine ProgressLine::On(std::FILE* stream, bool shown) {
  return ProgressLine(
      shown, [stream](std::string_view text) { PrintText(stream, text); },
      [stream] { return TerminalColumns(stream); });
}

void ProgressLine::Show(const Progress& progress) {
  if (!shown_ || progress.Percent() < 0) return;
  const auto now = now_();
  if (width_ > 0 && progress.step == step_ && now - drawn_at_ < std::chrono::milliseconds(100))
    return;
  const std::string text = ProgressText(progress);
  const std::size_t columns = columns_();
  const std::size_t room = columns > 1 ? columns - 1 : text.size();
  const std::string_view shown = Cut(text, room);
  const std::size_t width = Utf8Characters(shown);
  if (width_ > 0 && shown == drawn_) return;
  // What was drawn before and is wider is covered with spaces, as far as the line still holds.
  std::string line = "\r" + std::string(shown);
  const std::size_t cover = std::min(width_, room);
  if (width < cover) line.append(cover - width, ' ');
  write_(line);
  width_ = std::max(width, cover);
  step_ = progress.step;
  drawn_ = shown;
  drawn_at_ = now;
}

void ProgressLine::Erase() {
  if (width_ == 0) return;
  const std::size_t columns = columns_();
  const std::size_t cover = columns > 1 ? std::min(width_, columns - 1) : width_;
  write_("\r" + std::string(cover, ' ') + "\r");
  width_ = 0;
  drawn_.clear();
}

ConsoleDialogue::ConsoleDialogue(std::filesystem::path archive, ConsoleChoices choices,
                                 ConsoleStreams streams)
    : archive_(std::move(archive)),
      choices_(choices),
      streams_(std::move(streams)),
      progress_(ProgressLine::On(streams_.err, choices.progress)) {
  if (!streams_.read_line)
    streams_.read_line = [](std::string& line) { return ReadLine(line, AnswerLimit); };
}

Answer ConsoleDialogue::AskYesNo(const std::string& text, const std::string& title) {
  progress_.Erase();
  // A question answered by --yes is not asked, and a quiet run does not show it.
  if (choices_.yes && choices_.quiet) return Answer::Yes;
  std::fflush(streams_.out);
  PrintLine(streams_.err, BoxLine(title, text));
  if (choices_.yes) {
    PrintLine(streams_.err, std::string(Prompt) + "д");
    return Answer::Yes;
  }
  // A question the user cannot see is not asked.
  if (OutputFailure(streams_.err)) return Answer::No;
  for (int not_understood = 1;; ++not_understood) {
    PrintText(streams_.err, Prompt);
    std::string line;
    const LineRead read = streams_.read_line(line);
    if (read == LineRead::Ended) {
      if (streams_.echo_answers) PrintLine(streams_.err, "");
      unanswered_ = Unanswered::InputEnded;
      return Answer::No;
    }
    const std::vector<std::string> readings = InputReadings(line);
    const std::string shown = DisplayText(readings.front(), AnswerShownLength);
    if (streams_.echo_answers) PrintLine(streams_.err, shown);
    if (read == LineRead::Line)
      if (const std::optional<Answer> answer = ParseInput(readings)) return *answer;
    PrintLine(streams_.err, "ответ не понят: «" + shown + "»");
    // What follows a line too long to be an answer is more of the same line, and no answer.
    if (read == LineRead::TooLong || not_understood == MostAnswersNotUnderstood) {
      unanswered_ = Unanswered::NotUnderstood;
      return Answer::No;
    }
  }
}

void ConsoleDialogue::Tell(const std::string& text, const std::string& title) {
  progress_.Erase();
  if (choices_.quiet)
    held_ = BoxLine(title, text);
  else
    PrintLine(streams_.out, BoxLine(title, text));
}

void ConsoleDialogue::TellHeld() {
  if (!held_.empty()) PrintLine(streams_.out, std::exchange(held_, {}));
}

void ConsoleDialogue::Warn(const std::string& text, const std::string& title) {
  progress_.Erase();
  std::fflush(streams_.out);
  PrintLine(streams_.err, BoxLine(title, text));
}

// The windows start the unpacker minimized; the console has no window to minimize and shares
// its own console with the unpacker, whose messages then reach the user where the run's do.
std::unique_ptr<ChildProcess> ConsoleDialogue::LaunchMinimized(const Launch& launch) {
  return StartProcess(launch, ConsoleWindow::Shared);
}

// Output that is lost stops the run as Ctrl+C does.
bool ConsoleDialogue::StopRequested() {
  return console_stop::StopRequested() || OutputFailure(streams_.out) ||
         OutputFailure(streams_.err);
}

}  // namespace lodrepack
