// The Qt window: MainWindow with its one button, the start button, which starts a run; an
// archive given on the command line or dropped on the window starts one too (window_start.h).
// As it starts, the window settles what a killed run left in its folder (start_recovery.h); no run
// starts until that has ended. The recovery and the run each work on a thread of their own, so
// that the window keeps answering; their boxes and the
// open-archive dialog are shown on the window's thread as modal Qt widgets over the window, and
// how far it has come on the button and in the window's title. The object names ("MainWindow",
// "StartButton", "MessageBox", "OpenArchiveDialog") let the tests find them. Qt's own words (the
// boxes' buttons, the dialog) come in Russian, as the window's own, whatever the user's locale
// (WindowLocale, InstallQtTranslations).
#pragma once

#include <QString>
#include <QWidget>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>
#include <utility>

#include "app/close_policy.h"
#include "app/run_thread_dialogue.h"
#include "app/window_progress.h"
#include "run/dialogue.h"

class QCoreApplication;
class QLocale;
class QMessageBox;
class QPushButton;
class QTranslator;

namespace lodrepack {

// The locale the window speaks, whatever the system's: the system's own when its language is
// Russian, Russia's Russian otherwise (under C.UTF-8, say), like every text of the window.
QLocale WindowLocale(const QLocale& system);

// Installs Qt's own translations for `locale` (the program: WindowLocale's), from where Qt is
// installed; the translator installed, or null when Qt has none for that language.
QTranslator* InstallQtTranslations(QCoreApplication& application, const QLocale& locale);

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

class MainWindow : public QWidget {
 public:
  // Starts the recovery, whose boxes show once the window's events go.
  MainWindow();
  // Waits for a run or the recovery that still works, asking a run to stop and answering the boxes
  // it waits for.
  ~MainWindow() override;

  // Starts a run that takes `archive` instead of asking for one, as the start button would start
  // it, or once the recovery has ended if it works; nothing while a run works.
  void OpenArchive(const std::filesystem::path& archive);

  // Whether a run is working.
  bool running() const { return run_.joinable() && !recovering_; }
  // Whether the recovery is working.
  bool recovering() const { return recovering_; }
  // Whether the run's thread waits for the window's: for a box to be answered, or at its next
  // step for the answer to the question whether to stop it (`run_paused`).
  bool run_waits() const { return run_dialogue_.waiting() || run_paused(); }
  bool run_paused() const { return close_policy_.RunPaused(); }
  // Whether the last run ended with an error (window_start.h's RunFailed): the program's exit
  // status says so.
  bool last_run_failed() const { return last_run_failed_; }

 protected:
  // What a close does follows the close policy: with a run working it asks whether to stop it,
  // and on Yes the window closes once the run has ended, so that it leaves nothing behind.
  void closeEvent(QCloseEvent* event) override;
  // A .lod file dropped on the window while no run works starts a run with it.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void StartRecovery();
  void RecoveryEnded();
  void StartRun(const std::filesystem::path& archive = {});
  void ShowProgress(const WindowProgress& progress);
  void RunEnded(bool failed);
  // Whether an archive given or dropped now is taken: while no run works, or while the recovery
  // works and none has been taken yet.
  bool TakesArchive() const;
  // The button and the title between runs.
  void ShowIdle();
  void Act(ClosePolicy::Action action);
  void AskToStopRun();

  QtDialogue dialogue_;
  ClosePolicy close_policy_;
  RunThreadDialogue run_dialogue_;
  RunThreadDialogue recovery_dialogue_;
  QPushButton* start_button_ = nullptr;
  QMessageBox* stop_question_ = nullptr;    // while it shows
  std::thread run_;                         // the run's, or the recovery's
  std::atomic<bool> run_returned_ = false;  // that thread has nothing more to do
  bool recovering_ = false;
  bool last_run_failed_ = false;
  std::filesystem::path waiting_archive_;  // given while recovering: its run starts after
  bool closing_ = false;                   // the policy has said to close
};

}  // namespace lodrepack
