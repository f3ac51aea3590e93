// A Dialogue for driving a run in tests: it answers from a script, records every call, and
// starts the real unpacker, or what a test puts in its place. A hook may act when a box of a
// given title is shown, so that a test can change the folder at a chosen point of the run.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/process.h"
#include "run/dialogue.h"

namespace lodrepack::testing {

struct Call {
  std::string operation;  // "AskYesNo", "Tell", "Warn", "ChooseArchive", "LaunchMinimized"
  std::string title;
  std::string text;  // for ChooseArchive the filter, for LaunchMinimized the command line
  bool operator==(const Call&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Call& call);

// The calls of a run that finishes, from the notice to "Конец", the unpacker started with
// `command_line`.
std::vector<Call> FinishedRun(const std::string& command_line);

// The command line as a user would type it: program and arguments, the arguments quoted where
// they hold a space.
std::string CommandLine(const Launch& launch);

class ScriptedDialogue : public Dialogue {
 public:
  std::filesystem::path archive;  // what the file dialog returns
  std::vector<Answer> answers;    // answers to AskYesNo, in order; Yes once they run out
  std::map<std::string, std::function<void()>> on_title;  // run when a box of that title shows
  std::vector<Call> calls;
  // When set, the program started in place of the one the run asks for (the unpacker): a test
  // can start another program, or a name that no program has. The recorded call stays the run's.
  std::function<Launch(const Launch&)> replace_launch;
  bool stop = false;               // what StopRequested answers; a hook may set it
  std::vector<Progress> progress;  // every progress shown, in order

  Answer AskYesNo(const std::string& text, const std::string& title) override;
  void Tell(const std::string& text, const std::string& title) override;
  void Warn(const std::string& text, const std::string& title) override;
  std::filesystem::path ChooseArchive(const std::string& filter) override;
  std::unique_ptr<ChildProcess> LaunchMinimized(const Launch& launch) override;
  bool StopRequested() override { return stop; }
  void ShowProgress(const Progress& shown) override { progress.push_back(shown); }

  // The text of the "Ошибка" box, or "" when there was none.
  std::string Error() const;

 private:
  void Record(Call call);
  std::size_t next_answer_ = 0;
};

}  // namespace lodrepack::testing
