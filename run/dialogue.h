// The operations through which a run talks to the user, starts the unpacker, learns whether to
// stop and shows how far it has come. Each front end (the Win32 window, the Qt window, the
// console) implements them; the run knows nothing of any window system.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "base/process.h"
#include "run/stage_controls.h"

namespace lodrepack {

enum class Answer { Yes, No };

class Dialogue {
 public:
  virtual ~Dialogue() = default;

  // A question with Yes and No buttons and the question-mark icon.
  virtual Answer AskYesNo(const std::string& text, const std::string& title) = 0;
  // A message with an OK button and the question-mark icon.
  virtual void Tell(const std::string& text, const std::string& title) = 0;
  // A message with an OK button and the exclamation icon.
  virtual void Warn(const std::string& text, const std::string& title) = 0;
  // The file-open dialog with a filter "description|pattern"; an empty path when cancelled.
  virtual std::filesystem::path ChooseArchive(const std::string& filter) = 0;
  // Starts a program, its window minimized, without waiting for it.
  virtual std::unique_ptr<ChildProcess> LaunchMinimized(const Launch& launch) = 0;
  // Whether the user has asked the run to stop (Ctrl+C in the console, say). The run looks
  // between its steps and between members, and then ends as a failed run does, leaving nothing
  // of its own, but without an "Ошибка" box.
  virtual bool StopRequested() { return false; }
  // How far the step at hand has come. Called on the run's thread, when the share done has
  // grown by a tenth of a percent or the step has changed, so at most about a thousand times a
  // step; a front end that draws slowly keeps the last and draws it when it can.
  virtual void ShowProgress(const Progress&) {}
};

}  // namespace lodrepack
