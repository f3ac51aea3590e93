#include "app/main_window_qt.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QMetaObject>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <QStringView>
#include <QTextBoundaryFinder>
#include <QTranslator>
#include <QTreeView>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "app/start_recovery.h"
#include "app/window_start.h"
#include "base/process.h"
#include "base/text.h"
#include "run/repack_run.h"

namespace lodrepack {
namespace {

QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

constexpr QChar ZeroWidthSpace(0x200B);

// A word longer than this (in characters as the user sees them) may break anywhere.
constexpr std::size_t LongWord = 40;

// The text with a break allowed after each character of a long word, such as an archive's name
// of some hundred characters with no space in it: a box lays the text out in lines of its own
// width and shows that word whole, where it would cut it, and what follows it, at its right edge.
QString Breakable(const QString& text) {
  // The characters as the user sees them: a letter with its accents is one.
  std::vector<QStringView> characters;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  for (qsizetype start = 0, end = 0; (end = finder.toNextBoundary()) != -1; start = end)
    characters.push_back(QStringView(text).sliced(start, end - start));
  const auto space = [&characters](std::size_t i) { return characters[i].front().isSpace(); };
  QString breakable;
  for (std::size_t i = 0; i < characters.size();) {
    std::size_t end = i;
    while (end < characters.size() && space(end) == space(i)) ++end;
    const bool long_word = !space(i) && end - i > LongWord;
    for (; i < end; ++i) {
      breakable += characters[i];
      if (long_word && i + 1 < end) breakable += ZeroWidthSpace;
    }
  }
  return breakable;
}

// A modal box over `parent`; `showing`, if given, points to it while it shows.
QMessageBox::StandardButton ShowBox(QWidget* parent, QMessageBox::Icon icon,
                                    const std::string& text, const std::string& title,
                                    QMessageBox::StandardButtons buttons,
                                    QMessageBox** showing = nullptr) {
  QMessageBox box(icon, FromUtf8(title), Breakable(FromUtf8(text)), buttons, parent);
  box.setObjectName("MessageBox");
  // A text that merely looks like HTML ("a<b>.lod" in a name) is shown as it is, not rendered.
  box.setTextFormat(Qt::PlainText);
  if (showing != nullptr) *showing = &box;
  const int button = box.exec();
  if (showing != nullptr) *showing = nullptr;
  return static_cast<QMessageBox::StandardButton>(button);
}

// "description|pattern|description|pattern..." as a Qt filter: "description (pattern);;...".
QString QtFilter(const std::string& filter) {
  const QStringList parts = FromUtf8(filter).split('|');
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
    filters << parts[i] + " (" + QString(parts[i + 1]).replace(';', ' ') + ")";
  return filters.join(";;");
}

// Qt leaves out of its listings every name that is not UTF-8 (a folder copied from a Windows
// machine may hold one). Such a name can be typed in the name field as messages show it, with
// \xNN for each byte that is not UTF-8; the dialog takes it when a file of that name is there.
class OpenArchiveDialog : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;

  std::filesystem::path typed;  // a name typed so, once the dialog has taken it

  void accept() override {
    const auto* name = findChild<QLineEdit*>("fileNameEdit");
    const std::string text = name != nullptr ? name->text().toStdString() : "";
    if (text.find("\\x") != std::string::npos) {
      const std::filesystem::path folder(
          QFile::encodeName(directory().absolutePath()).toStdString());
      // A file whose name really holds "\x" is the one meant.
      const std::filesystem::path as_typed = folder / QFile::encodeName(name->text()).toStdString();
      const std::filesystem::path path = folder / UnescapedText(text);
      std::error_code error;
      if (!std::filesystem::exists(as_typed, error) &&
          std::filesystem::is_regular_file(path, error)) {
        typed = path;
        done(QDialog::Accepted);
        return;
      }
    }
    QFileDialog::accept();
  }
};

// Qt's open dialog sizes the columns of its list for its own English words and short figures
// ("128.88 GB", "mp3Folder") and cuts longer ones («Не…но», «164…KiB»). Here each column is kept
// at least as wide as its header and the entries it shows (the names' column as its header: a
// long name is cut in its middle, as Qt cuts it), as they come in; and the dialog grows, as far
// as the screen lets it, so that the last column, which takes the rest of the view, shows whole.
void KeepColumnsWide(QFileDialog& dialog) {
  auto* list = dialog.findChild<QTreeView*>("treeView");
  if (list == nullptr || list->model() == nullptr) return;
  const auto fit = [&dialog, list] {
    const QAbstractItemView& view = *list;
    QHeaderView* header = list->header();
    int last = -1;
    for (int column = 0; column < header->count(); ++column)
      if (!header->isSectionHidden(column)) last = column;
    int wanted = 0;  // the view's width that every column needs
    for (int column = 0; column <= last; ++column) {
      if (header->isSectionHidden(column)) continue;
      int needed = header->sectionSizeHint(column);
      // QTreeView keeps its own sizeHintForColumn protected; the view's is public.
      if (column > 0) needed = std::max(needed, view.sizeHintForColumn(column));
      if (column == last && header->stretchLastSection()) {
        wanted += needed;
        continue;
      }
      if (header->sectionSize(column) < needed) header->resizeSection(column, needed);
      wanted += header->sectionSize(column);
    }
    const int missing = wanted - list->viewport()->width();
    if (missing <= 0) return;
    const QScreen* screen = dialog.screen();
    const int room = screen != nullptr
                         ? screen->availableGeometry().width() - dialog.frameGeometry().width()
                         : missing;
    if (room > 0) dialog.resize(dialog.width() + std::min(missing, room), dialog.height());
  };
  QAbstractItemModel* model = list->model();
  QObject::connect(model, &QAbstractItemModel::rowsInserted, &dialog, fit);
  QObject::connect(model, &QAbstractItemModel::dataChanged, &dialog, fit);
  QObject::connect(model, &QAbstractItemModel::layoutChanged, &dialog, fit);
  QObject::connect(model, &QAbstractItemModel::modelReset, &dialog, fit);
}

// The archive a drop brings: one local file whose name ends with .lod; empty otherwise.
std::filesystem::path DroppedArchive(const QMimeData* dropped) {
  if (dropped == nullptr || !dropped->hasUrls() || dropped->urls().size() != 1) return {};
  const QUrl& url = dropped->urls().constFirst();
  if (!url.isLocalFile()) return {};
  // The file system's own bytes for the name, which need not be UTF-8.
  const std::filesystem::path file(QFile::encodeName(url.toLocalFile()).toStdString());
  return IsArchiveName(file) ? file : std::filesystem::path();
}

}  // namespace

QLocale WindowLocale(const QLocale& system) {
  return system.language() == QLocale::Russian ? system
                                               : QLocale(QLocale::Russian, QLocale::Russia);
}

QTranslator* InstallQtTranslations(QCoreApplication& application, const QLocale& locale) {
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  // qtbase_ holds the words of the widgets used here; qt_ gathers every module's, where a Qt
  // comes without the other.
  for (const char* catalog : {"qtbase", "qt"}) {
    auto* translator = new QTranslator(&application);
    if (translator->load(locale, catalog, "_", folder) && application.installTranslator(translator))
      return translator;
    delete translator;
  }
  return nullptr;
}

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
  OpenArchiveDialog dialog(parent_, QString(), QString(), QtFilter(filter));
  dialog.setObjectName("OpenArchiveDialog");
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  KeepColumnsWide(dialog);
  if (!last_archive_.isEmpty()) {
    dialog.setDirectory(QFileInfo(last_archive_).absolutePath());
    dialog.selectFile(QFileInfo(last_archive_).fileName());
  }
  if (dialog.exec() != QDialog::Accepted) return {};
  if (!dialog.typed.empty()) {
    last_archive_ = QFile::decodeName(QByteArray::fromStdString(dialog.typed.native()));
    return dialog.typed;
  }
  if (dialog.selectedFiles().isEmpty()) return {};
  last_archive_ = dialog.selectedFiles().constFirst();
  // The file system's own bytes for the name, which need not be UTF-8.
  return std::filesystem::path(QFile::encodeName(last_archive_).toStdString());
}

std::unique_ptr<ChildProcess> QtDialogue::LaunchMinimized(const Launch& launch) {
  return StartProcess(launch, ConsoleWindow::NewMinimized);
}

// Runs `show` on the window's thread and waits for it there. Once the window is going, nothing
// is shown any more and the answer stays as it was set before (No, no archive chosen).
MainWindow::MainWindow()
    : dialogue_(this),
      run_dialogue_(dialogue_, close_policy_,
                    {.run_and_wait =
                         [this](const std::function<void()>& show) {
                           QMetaObject::invokeMethod(this, show, Qt::BlockingQueuedConnection);
                         },
                     // Queued behind the boxes asked for before it and ahead of the run's end.
                     .post_progress =
                         [this](const WindowProgress& progress) {
                           QMetaObject::invokeMethod(
                               this, [this, progress] { ShowProgress(progress); },
                               Qt::QueuedConnection);
                         }}),
      // The recovery tells no progress: the button and the title say that it works.
      recovery_dialogue_(dialogue_, close_policy_,
                         {.run_and_wait =
                              [this](const std::function<void()>& show) {
                                QMetaObject::invokeMethod(this, show, Qt::BlockingQueuedConnection);
                              },
                          .post_progress = [](const WindowProgress&) {}}) {
  setObjectName("MainWindow");
  setWindowTitle(QString::fromUtf8(WindowTitle));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFixedSize(67, 52);
  setAcceptDrops(true);
  start_button_ = new QPushButton(QString::fromUtf8(StartButtonText), this);
  start_button_->setObjectName("StartButton");
  start_button_->setGeometry(0, 0, 65, 49);
  start_button_->setFocus();
  QObject::connect(start_button_, &QPushButton::clicked, this, [this] { StartRun(); });
  StartRecovery();
}

MainWindow::~MainWindow() {
  if (!run_.joinable()) return;
  // The application is going while a run or the recovery works, perhaps waiting for a box that
  // this thread will never show now. A run is asked to stop, and a box it waits for is taken off
  // the queue, which lets it go on with the answer it had before; from now on it is shown nothing.
  // The recovery is not cut short: it goes on to its end, showing nothing either.
  run_dialogue_.Abandon();
  recovery_dialogue_.Abandon();
  while (!run_returned_) {
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  run_.join();
}

// What a killed run left is settled before any run starts, on a thread of its own: it may read a
// whole archive, and a window that does not answer meanwhile invites the very kill it recovers
// from. Its boxes show once the window's events go, so after main has shown the window.
void MainWindow::StartRecovery() {
  close_policy_.RecoveryStarted();
  recovering_ = true;
  start_button_->setEnabled(false);
  start_button_->setText(QString::fromUtf8(RecoveryButtonText));
  setWindowTitle(QString::fromUtf8(RecoveryTitle));
  recovery_dialogue_.Begin();
  run_returned_ = false;
  run_ = std::thread([this] {
    // What it could not settle, it has said in its box; the window goes on either way.
    static_cast<void>(RecoverAtStart(recovery_dialogue_));
    QMetaObject::invokeMethod(
        this, [this] { RecoveryEnded(); }, Qt::QueuedConnection);
    run_returned_ = true;
  });
}

void MainWindow::RecoveryEnded() {
  run_.join();
  recovering_ = false;
  ShowIdle();
  Act(close_policy_.RecoveryEnded());
  if (!closing_ && !waiting_archive_.empty()) StartRun(std::exchange(waiting_archive_, {}));
}

void MainWindow::OpenArchive(const std::filesystem::path& archive) {
  if (!TakesArchive()) return;
  if (recovering_)
    waiting_archive_ = archive;
  else
    StartRun(archive);
}

bool MainWindow::TakesArchive() const {
  return recovering_ ? waiting_archive_.empty() : close_policy_.CanStartRun();
}

void MainWindow::StartRun(const std::filesystem::path& archive) {
  // One run at a time, none while asking, none while recovering.
  if (!close_policy_.CanStartRun()) return;
  close_policy_.RunStarted();
  run_dialogue_.Begin();
  run_returned_ = false;
  // An archive given is looked at first: one that is none is refused before the notice.
  run_ = std::thread([this, archive] {
    const bool failed = RunFailed(run_dialogue_, archive);
    QMetaObject::invokeMethod(
        this, [this, failed] { RunEnded(failed); }, Qt::QueuedConnection);
    run_returned_ = true;
  });
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (TakesArchive() && !DroppedArchive(event->mimeData()).empty()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  const std::filesystem::path archive = DroppedArchive(event->mimeData());
  if (archive.empty() || !TakesArchive()) return;
  event->acceptProposedAction();
  OpenArchive(archive);
}

void MainWindow::ShowProgress(const WindowProgress& progress) {
  // A run's progress is queued ahead of its end; should any ever come after it, the end wins.
  if (!running()) return;
  // The button is drawn at once, as the title is shown: left to the event queue, its drawing
  // waits behind the progress queued meanwhile and can lag behind the title.
  const ProgressTexts texts = progress.Texts();
  start_button_->setText(FromUtf8(texts.button));
  start_button_->repaint();
  setWindowTitle(FromUtf8(texts.title));
}

void MainWindow::RunEnded(bool failed) {
  run_.join();
  last_run_failed_ = failed;
  ShowIdle();
  Act(close_policy_.RunEnded());
}

void MainWindow::ShowIdle() {
  // The button takes clicks before the title says so: whoever waits for the title may click.
  if (!start_button_->isEnabled()) {
    start_button_->setEnabled(true);
    start_button_->setFocus();
  }
  start_button_->setText(QString::fromUtf8(StartButtonText));
  setWindowTitle(QString::fromUtf8(WindowTitle));
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (closing_) return QWidget::closeEvent(event);
  const ClosePolicy::Action action = close_policy_.CloseAsked();
  if (action == ClosePolicy::Action::CloseWindow) return QWidget::closeEvent(event);
  event->ignore();
  Act(action);
}

void MainWindow::Act(ClosePolicy::Action action) {
  switch (action) {
    case ClosePolicy::Action::None:
      return;
    case ClosePolicy::Action::CloseWindow:
      // Once the handler at hand has returned: a close from within a close would be refused.
      closing_ = true;
      QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
      return;
    case ClosePolicy::Action::AskToStop:
      AskToStopRun();
      return;
    case ClosePolicy::Action::TakeQuestionAway:
      if (stop_question_ != nullptr) stop_question_->done(QMessageBox::No);
      return;
  }
}

// Asks whether to stop the run; the start button takes no click meanwhile.
void MainWindow::AskToStopRun() {
  start_button_->setEnabled(false);
  const bool yes = ShowBox(this, QMessageBox::Question, StopQuestion, StopQuestionTitle,
                           QMessageBox::Yes | QMessageBox::No, &stop_question_) == QMessageBox::Yes;
  start_button_->setEnabled(true);
  Act(close_policy_.Answered(yes ? Answer::Yes : Answer::No));
}

}  // namespace lodrepack
