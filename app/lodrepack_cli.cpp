// lodrepack-cli: the repacking run in a console, for scripts.
//
//   lodrepack-cli [--yes] ARCHIVE
//
// Messages go to stdout as "TITLE: TEXT", warnings to stderr. Questions are answered with y or
// n on stdin, or Yes by --yes. Exit status: 0 finished, 1 error or compression warning,
// 2 wrong command line, 3 answered No.
#include <iostream>
#include <string>
#include <vector>

#include "app/process.h"
#include "base/text.h"
#include "run/dialogue.h"
#include "run/repack_run.h"

namespace lodrepack {
namespace {

class ConsoleDialogue : public Dialogue {
 public:
  ConsoleDialogue(std::filesystem::path archive, bool yes)
      : archive_(std::move(archive)), yes_(yes) {}

  Answer AskYesNo(const std::string& text, const std::string& title) override {
    PrintLine(stdout, title + ": " + text);
    if (yes_) {
      PrintLine(stdout, "y");
      return Answer::Yes;
    }
    for (;;) {
      std::fputs("[y/n] ", stdout);
      std::fflush(stdout);
      std::string answer;
      if (!std::getline(std::cin, answer)) return Answer::No;
      if (!answer.empty() && answer.back() == '\r') answer.pop_back();
      if (answer == "y" || answer == "Y" || answer == "yes" || answer == "д" || answer == "да")
        return Answer::Yes;
      if (answer == "n" || answer == "N" || answer == "no" || answer == "н" || answer == "нет")
        return Answer::No;
    }
  }
  void Tell(const std::string& text, const std::string& title) override {
    PrintLine(stdout, title + ": " + text);
  }
  void Warn(const std::string& text, const std::string& title) override {
    std::fflush(stdout);
    PrintLine(stderr, title + ": " + text);
  }
  std::filesystem::path ChooseArchive(const std::string&) override { return archive_; }
  std::unique_ptr<ChildProcess> LaunchMinimized(const Launch& launch) override {
    return StartProcess(launch, ConsoleWindow::Shared);
  }

 private:
  std::filesystem::path archive_;
  bool yes_;
};

int Usage() {
  PrintLine(stderr, "usage: lodrepack-cli [--yes] ARCHIVE");
  return 2;
}

int Main(const std::vector<std::filesystem::path>& arguments) {
  bool yes = false;
  std::filesystem::path archive;
  for (const auto& argument : arguments) {
    if (argument == "--yes" || argument == "-y")
      yes = true;
    else if (archive.empty() && !argument.empty() && argument.native()[0] != '-')
      archive = argument;
    else
      return Usage();
  }
  if (archive.empty()) return Usage();
  ConsoleDialogue dialogue(std::filesystem::absolute(archive), yes);
  switch (RepackRun(dialogue)) {
    case RunOutcome::Finished:
      return 0;
    case RunOutcome::Declined:
    case RunOutcome::Cancelled:
      return 3;
    case RunOutcome::Failed:
    case RunOutcome::CompressionFailed:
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
  return lodrepack::Main(std::vector<std::filesystem::path>(argv + 1, argv + argc));
}
