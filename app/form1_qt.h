// The Qt window: Form1 with its one button, Command1, which starts a run. Its dialogue shows
// the run's boxes and the file dialog as modal Qt widgets over the window. The object names
// ("Form1", "Command1", "MsgBox", "CommonDialog1") let the tests find them.
#pragma once

#include <QString>
#include <QWidget>

#include "run/dialogue.h"

namespace lodrepack {

// "description|pattern|description|pattern..." as a Qt filter: "description (pattern);;...".
QString QtFilter(const std::string& filter);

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
  QString last_archive_;  // where the next file dialog starts
};

class Form1 : public QWidget {
 public:
  Form1();

 private:
  QtDialogue dialogue_;
  bool running_ = false;
};

}  // namespace lodrepack
