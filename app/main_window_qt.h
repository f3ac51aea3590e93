// The Qt window: MainWindow with its one button, the start button, which starts a run. The run
// works on a thread of its own, so that the window keeps answering; its boxes and the
// open-archive dialog are shown on the window's thread as modal Qt widgets over the window. The
// object names ("MainWindow", "StartButton", "MessageBox", "OpenArchiveDialog") let the tests
// find them.
#pragma once

#include <QString>
#include <QWidget>

#include <thread>

#include "run/dialogue.h"

namespace lodrepack {

class QtDialogue : public Dialogue {
 public:
  explicit QtDialogue(QWidget* parent) : parent_(parent) {}

  Answer AskYesNo(const std::string& text, const std::string& title) override;
  void Tell(const std::string& text, const std::string& title) override;
  void Warn(const std::string& text, const std::string& title) override;
  std::filesystem::path ChooseArchive(const std::string& filter) override;
  std::unique_ptr<ChildProcess> LaunchMinimized(const Launch& launch) override;

 private:
  QWidget* parent_;
  QString last_archive_;  // where the next open-archive dialog starts
};

// The dialogue the run's thread talks through: every box and the open-archive dialog are shown
// on the window's thread, the run's thread waiting for the answer.
class RunThreadDialogue : public Dialogue {
 public:
  RunThreadDialogue(QWidget* window, QtDialogue& shown) : window_(window), shown_(shown) {}

  Answer AskYesNo(const std::string& text, const std::string& title) override;
  void Tell(const std::string& text, const std::string& title) override;
  void Warn(const std::string& text, const std::string& title) override;
  std::filesystem::path ChooseArchive(const std::string& filter) override;
  std::unique_ptr<ChildProcess> LaunchMinimized(const Launch& launch) override;

 private:
  QWidget* window_;
  QtDialogue& shown_;
};

class MainWindow : public QWidget {
 public:
  MainWindow();
  ~MainWindow() override;

  // Whether a run is working.
  bool running() const { return run_.joinable(); }

 protected:
  // A close while a run works waits for the run's end, so that it leaves nothing behind.
  void closeEvent(QCloseEvent* event) override;

 private:
  void RunEnded();

  QtDialogue dialogue_;
  RunThreadDialogue run_dialogue_;
  std::thread run_;
  bool close_when_done_ = false;
};

}  // namespace lodrepack
