/*
 * Records every box, file choice and launch a run makes: each goes through Record, which appends a
 * Call and then runs any hook set for that title. Tests compare `calls` with lists such as
 * FinishedRun's and read the error box back through Error.
 */
#include "testkit/scripted_dialogue.h"

#include "testkit/box_texts.h"

#include <ostream>

#include "base/fault.h"
#include "base/text.h"

namespace lodrepack::testing {

std::ostream& operator<<(std::ostream& out, const Call& call) {
  return out << call.operation << "(" << call.title << ": " << call.text << ")";
}

void ScriptedDialogue::Record(Call call) {
  calls.push_back(call);
  // The hook runs after the call is recorded, so it already sees this call in `calls` and may set
  // `stop` before the run goes on.
  if (auto hook = on_title.find(call.title); hook != on_title.end()) hook->second();
}

Answer ScriptedDialogue::AskYesNo(const std::string& text, const std::string& title) {
  Record({"AskYesNo", title, text});
  // With answers {No}, the first question gets No and every later one gets Yes.
  return next_answer_ < answers.size() ? answers[next_answer_++] : Answer::Yes;
}

void ScriptedDialogue::Tell(const std::string& text, const std::string& title) {
  Record({"Tell", title, text});
}

void ScriptedDialogue::Warn(const std::string& text, const std::string& title) {
  Record({"Warn", title, text});
}

std::filesystem::path ScriptedDialogue::ChooseArchive(const std::string& filter) {
  Record({"ChooseArchive", "", filter});
  return archive;
}

std::vector<Call> FinishedRun(const std::string& command_line) {
  return {{"AskYesNo", NoticeBox.title, NoticeBox.text},
          {"ChooseArchive", "", ArchiveFilter},
          {"Tell", UnpackingBox.title, UnpackingBox.text},
          {"LaunchMinimized", "", command_line},
          {"Tell", WaitForUnpackerBox.title, WaitForUnpackerBox.text},
          {"Tell", AnalysedBox.title, AnalysedBox.text},
          {"Tell", PackedBox.title, PackedBox.text},
          {"Tell", FinishedBox.title, FinishedBox.text}};
}

std::string CommandLine(const Launch& launch) {
  std::string line = launch.program;
  for (const auto& argument : launch.arguments) {
    std::string text = PathToUtf8(argument);
    line += ' ';
    // Only a space or a tab causes quoting: arguments a b.lod and x give prog "a b.lod" x. The
    // program name is never quoted.
    line += text.find_first_of(" \t") == std::string::npos ? text : "\"" + text + "\"";
  }
  return line;
}

std::unique_ptr<ChildProcess> ScriptedDialogue::LaunchMinimized(const Launch& launch) {
  Record({"LaunchMinimized", "", CommandLine(launch)});
  // The recorded command line is always the run's own; only the process actually started follows
  // replace_launch.
  return StartProcess(replace_launch ? replace_launch(launch) : launch, ConsoleWindow::Shared);
}

std::string ScriptedDialogue::Error() const {
  for (const Call& call : calls)
    if (call.operation == "Warn" && call.title == "Ошибка") return call.text;
  return "";
}

}  // namespace lodrepack::testing
