// The Qt window: MainWindow with its one button, the start button, which starts a run. The run
// works on a thread of its own, so that the window keeps answering; its boxes and the
// open-archive dialog are shown on the window's thread as modal Qt widgets over the window, and
// how far it has come on the button and in the window's title. The object names ("MainWindow",
// "StartButton", "MessageBox", "OpenArchiveDialog") let the tests find them.
#pragma once

#include <QString>
#include <QWidget>

#include <atomic>
#include <functional>
#include <thread>
#include <utility>

#include "app/window_progress.h"
#include "run/dialogue.h"

class QPushButton;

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
// on the window's thread, the run's thread waiting for the answer; progress is handed to the
// window's thread without waiting, and only when what the window shows of it changes.
class RunThreadDialogue : public Dialogue {
 public:
  // `show_progress` is called on the window's thread.
  RunThreadDialogue(QWidget* window, QtDialogue& shown,
                    std::function<void(const WindowProgress&)> show_progress)
      : window_(window), shown_(shown), show_progress_(std::move(show_progress)) {}

  Answer AskYesNo(const std::string& text, const std::string& title) override;
  void Tell(const std::string& text, const std::string& title) override;
  void Warn(const std::string& text, const std::string& title) override;
  std::filesystem::path ChooseArchive(const std::string& filter) override;
  std::unique_ptr<ChildProcess> LaunchMinimized(const Launch& launch) override;
  bool StopRequested() override { return stop_requested_; }
  void ShowProgress(const Progress& progress) override;

  // On the window's thread, before a run starts.
  void Begin();
  // From any thread: the run stops at its next step.
  void RequestStop() { stop_requested_ = true; }
  // The window is going for good: the run is asked to stop, and every box it asks for from now
  // on is answered at once as if closed (No, no archive chosen).
  void Abandon();

 private:
  template <class Show>
  void OnWindowThread(Show show);

  QWidget* window_;
  QtDialogue& shown_;
  std::function<void(const WindowProgress&)> show_progress_;
  std::atomic<bool> stop_requested_ = false;
  std::atomic<bool> abandoned_ = false;
  WindowProgress handed_;  // what was handed over last; the run's thread's own once it runs
};

class MainWindow : public QWidget {
 public:
  MainWindow();
  // Waits for a run that still works, asking it to stop and answering the boxes it waits for.
  ~MainWindow() override;

  // Whether a run is working.
  bool running() const { return run_.joinable(); }

 protected:
  // A close while a run works asks whether to stop it; on Yes the window closes once the run
  // has ended, so that it leaves nothing behind.
  void closeEvent(QCloseEvent* event) override;

 private:
  void StartRun();
  void ShowProgress(const WindowProgress& progress);
  void RunEnded();

  QtDialogue dialogue_;
  RunThreadDialogue run_dialogue_;
  QPushButton* start_button_ = nullptr;
  std::thread run_;
  std::atomic<bool> run_returned_ = false;  // the run's thread has nothing more to do
  bool asking_to_stop_ = false;
  bool close_when_done_ = false;
};

}  // namespace lodrepack
