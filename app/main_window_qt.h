// The Qt window: MainWindow with its one button, the start button, which starts a run. Its
// dialogue shows the run's boxes and the open-archive dialog as modal Qt widgets over the
// window. The object names ("MainWindow", "StartButton", "MessageBox", "OpenArchiveDialog") let
// the tests find them.
#pragma once

#include <QString>
#include <QWidget>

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

class MainWindow : public QWidget {
 public:
  MainWindow();

 private:
  QtDialogue dialogue_;
  bool running_ = false;
};

}  // namespace lodrepack
