#include "app/main_window_qt.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QStringList>

#include "app/process.h"
#include "run/repack_run.h"

namespace lodrepack {
namespace {

QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QMessageBox::StandardButton ShowBox(QWidget* parent, QMessageBox::Icon icon,
                                    const std::string& text, const std::string& title,
                                    QMessageBox::StandardButtons buttons) {
  QMessageBox box(icon, FromUtf8(title), FromUtf8(text), buttons, parent);
  box.setObjectName("MessageBox");
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

// "description|pattern|description|pattern..." as a Qt filter: "description (pattern);;...".
QString QtFilter(const std::string& filter) {
  const QStringList parts = FromUtf8(filter).split('|');
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
    filters << parts[i] + " (" + QString(parts[i + 1]).replace(';', ' ') + ")";
  return filters.join(";;");
}

}  // namespace

Answer QtDialogue::AskYesNo(const std::string& text, const std::string& title) {
  return ShowBox(parent_, QMessageBox::Question, text, title, QMessageBox::Yes | QMessageBox::No) ==
                 QMessageBox::Yes
             ? Answer::Yes
             : Answer::No;
}

void QtDialogue::Tell(const std::string& text, const std::string& title) {
  ShowBox(parent_, QMessageBox::Question, text, title, QMessageBox::Ok);
}

void QtDialogue::Warn(const std::string& text, const std::string& title) {
  ShowBox(parent_, QMessageBox::Warning, text, title, QMessageBox::Ok);
}

std::filesystem::path QtDialogue::ChooseArchive(const std::string& filter) {
  // Qt's own dialog rather than the desktop's, so that it looks and behaves the same
  // everywhere and the tests can fill it in.
  QFileDialog dialog(parent_, QString(), QString(), QtFilter(filter));
  dialog.setObjectName("OpenArchiveDialog");
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  if (!last_archive_.isEmpty()) {
    dialog.setDirectory(QFileInfo(last_archive_).absolutePath());
    dialog.selectFile(QFileInfo(last_archive_).fileName());
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  last_archive_ = dialog.selectedFiles().constFirst();
  // The file system's own bytes for the name, which need not be UTF-8.
  return std::filesystem::path(QFile::encodeName(last_archive_).toStdString());
}

std::unique_ptr<ChildProcess> QtDialogue::LaunchMinimized(const Launch& launch) {
  return StartProcess(launch, ConsoleWindow::NewMinimized);
}

namespace {

// Runs `show` on the window's thread and waits for it there.
template <class Show>
void OnWindowThread(QWidget* window, Show show) {
  QMetaObject::invokeMethod(window, show, Qt::BlockingQueuedConnection);
}

}  // namespace

Answer RunThreadDialogue::AskYesNo(const std::string& text, const std::string& title) {
  Answer answer = Answer::No;
  OnWindowThread(window_, [&] { answer = shown_.AskYesNo(text, title); });
  return answer;
}

void RunThreadDialogue::Tell(const std::string& text, const std::string& title) {
  OnWindowThread(window_, [&] { shown_.Tell(text, title); });
}

void RunThreadDialogue::Warn(const std::string& text, const std::string& title) {
  OnWindowThread(window_, [&] { shown_.Warn(text, title); });
}

std::filesystem::path RunThreadDialogue::ChooseArchive(const std::string& filter) {
  std::filesystem::path chosen;
  OnWindowThread(window_, [&] { chosen = shown_.ChooseArchive(filter); });
  return chosen;
}

std::unique_ptr<ChildProcess> RunThreadDialogue::LaunchMinimized(const Launch& launch) {
  return shown_.LaunchMinimized(launch);
}

MainWindow::MainWindow() : dialogue_(this), run_dialogue_(this, dialogue_) {
  setObjectName("MainWindow");
  setWindowTitle("LOD Repack");
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFixedSize(67, 52);
  auto* start_button = new QPushButton(QString::fromUtf8("Запуск"), this);
  start_button->setObjectName("StartButton");
  start_button->setGeometry(0, 0, 65, 49);
  start_button->setFocus();
  QObject::connect(start_button, &QPushButton::clicked, this, [this] {
    if (running()) return;  // one run at a time
    run_ = std::thread([this] {
      RepackRun(run_dialogue_);
      QMetaObject::invokeMethod(
          this, [this] { RunEnded(); }, Qt::QueuedConnection);
    });
  });
}

MainWindow::~MainWindow() {
  if (run_.joinable()) run_.join();
}

void MainWindow::RunEnded() {
  run_.join();
  if (close_when_done_) close();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (!running()) return QWidget::closeEvent(event);
  close_when_done_ = true;
  event->ignore();
}

}  // namespace lodrepack
