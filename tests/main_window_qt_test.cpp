// The Qt window end to end: a real click on the start button starts a real run, with the real
// unpacker. A timer stands in for the user: it answers each modal box and the open-archive dialog
// as they come and writes down what each one showed. Runs on a large generated archive watch the
// progress on the button and in the title, and close or destroy the window while the run works.
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "app/main_window_qt.h"
#include "archive/archive_layout.h"
#include "run/repack_run.h"
#include "testkit/archive_builder.h"
#include "testkit/box_texts.h"
#include "testkit/child_process.h"
#include "testkit/demo_archive.h"
#include "testkit/repacked_archive.h"
#include "testkit/scripted_dialogue.h"
#include "testkit/test_folder.h"

namespace lodrepack {
namespace {

using testing::ArchiveTable;
using testing::BuildArchive;
using testing::TestFolder;

const ArchiveTable Members = {{
    {"TILES1.PCX", std::string(50000, 'x'), true},
    {"sound.wav", std::string(20000, 's'), false},
    {"Font.FNT", std::string(9000, 'f'), false},
}};

// Answers the modal widgets in order. A box is answered by the button named in the script
// ("Yes", "No", "OK"), the file dialog by typing the path into its name field and pressing
// Return ("" cancels it). What each showed is kept in `seen`.
class User {
 public:
  std::vector<std::string> script;
  std::vector<std::string> seen;
  QString dialog_folder;  // where the file dialog opened, and the name it offered
  QString dialog_name;
  // Asked first about each modal widget; false leaves it unanswered until a later tick.
  std::function<bool(QWidget*)> before_answer;

  User() {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Answer(); });
    timer_.start();
  }

 private:
  std::string Next() { return next_ < script.size() ? script[next_++] : "(none)"; }

  void Answer() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible()) return;
    if (before_answer && !before_answer(modal)) return;
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      const std::string icon = box->icon() == QMessageBox::Question  ? "?"
                               : box->icon() == QMessageBox::Warning ? "!"
                                                                     : "other icon";
      const std::string buttons = box->standardButtons() == (QMessageBox::Yes | QMessageBox::No)
                                      ? "Yes/No"
                                  : box->standardButtons() == QMessageBox::Ok ? "OK"
                                                                              : "other buttons";
      // The text as the user reads it, without the breaks a long word may hold.
      seen.push_back(icon + " " + box->windowTitle().toStdString() + ": " +
                     QString(box->text()).remove(QChar(0x200B)).toStdString() + " [" + buttons +
                     "]");
      // Names in a box's text are shown as they are, never read as HTML.
      if (box->textFormat() != Qt::PlainText) seen.push_back("a box whose text may be HTML");
      const std::string answer = Next();
      QAbstractButton* button = box->button(answer == "Yes"  ? QMessageBox::Yes
                                            : answer == "No" ? QMessageBox::No
                                                             : QMessageBox::Ok);
      if (button == nullptr) {
        seen.push_back("no button for answer " + answer);
        box->reject();
        return;
      }
      QTest::mouseClick(button, Qt::LeftButton);
    } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
      auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
      seen.push_back("file dialog " + dialog->objectName().toStdString() + ": " +
                     dialog->nameFilters().join(";;").toStdString());
      dialog_folder = dialog->directory().absolutePath();
      dialog_name = name != nullptr ? name->text() : "(no name field)";
      const std::string answer = Next();
      if (answer.empty() || name == nullptr) {
        dialog->reject();
        return;
      }
      name->setText(QString::fromStdString(answer));
      QTest::keyClick(name, Qt::Key_Return);
    } else {
      seen.push_back("unexpected " + std::string(modal->metaObject()->className()));
      modal->close();
    }
  }

  QTimer timer_;
  std::size_t next_ = 0;
};

// Clicks the start button and keeps the window's events going until the run, which works on a
// thread of its own, has ended. Returns how often a timer ticked meanwhile: the window's thread
// is never held by the run.
int ClickAndWaitForTheRun(MainWindow& window, QPushButton* start_button) {
  int ticks = 0;
  QTimer ticker;
  ticker.setInterval(5);
  QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
  ticker.start();
  QTest::mouseClick(start_button, Qt::LeftButton);
  EXPECT_TRUE(window.running() || ticks == 0);
  for (int waited = 0; window.running() && waited < 120000; waited += 10) QTest::qWait(10);
  EXPECT_FALSE(window.running()) << "the run did not end";
  return ticks;
}

// Waits, keeping the window's events going, until `done` holds or `limit` has passed.
bool WaitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::minutes(2)) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > limit.count()) return false;
    QTest::qWait(10);
  }
  return true;
}

// Shows the window and waits for the recovery at its start to end: no run starts before.
QPushButton* ShowMainWindow(MainWindow& window) {
  window.show();
  EXPECT_TRUE(WaitUntil([&window] { return !window.recovering(); })) << "the recovery did not end";
  return window.findChild<QPushButton*>("StartButton");
}

// A box as the user's stand-in writes it down.
std::string Seen(const testing::Box& box, const std::string& buttons = "OK") {
  return std::string("? ") + box.title + ": " + box.text + " [" + buttons + "]";
}

TEST(MainWindow, TheStartButtonRunsARepackFromNoticeToEnd) {
  TestFolder folder;
  const std::string source = BuildArchive(Members);
  folder.Write("my sprites.lod", source);
  MainWindow window;
  QPushButton* start_button = ShowMainWindow(window);
  ASSERT_NE(start_button, nullptr);
  EXPECT_EQ(window.windowTitle(), "LOD Repack");
  EXPECT_EQ(start_button->text(), "Запуск");
  EXPECT_EQ(window.minimumSize(), window.maximumSize());
  EXPECT_FALSE(window.windowFlags() &
               (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));

  User user;
  user.script = {"Yes", (folder / "my sprites.lod").string(), "OK", "OK", "OK", "OK", "OK"};
  EXPECT_GT(ClickAndWaitForTheRun(window, start_button), 0);
  EXPECT_FALSE(window.last_run_failed());

  EXPECT_EQ(user.seen, (std::vector<std::string>{
                           Seen(testing::NoticeBox, "Yes/No"),
                           "file dialog OpenArchiveDialog: LOD-архивы (*.lod)",
                           Seen(testing::UnpackingBox),
                           Seen(testing::WaitForUnpackerBox),
                           Seen(testing::AnalysedBox),
                           Seen(testing::PackedBox),
                           Seen(testing::FinishedBox),
                       }));
  ASSERT_TRUE(folder.Has("lod.lod"));
  const std::string lod = folder.Read("lod.lod");
  EXPECT_EQ(lod.substr(0, HeaderSize), source.substr(0, HeaderSize));
  // The index area, the .wav stored as it is, the other two compressed to little.
  EXPECT_GT(lod.size(), DataAreaStart + 20000u);
  EXPECT_LT(lod.size(), DataAreaStart + 21000u);
  EXPECT_EQ(testing::RepackedArchiveProblems(lod, Members), std::vector<std::string>{});
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"lod.lod", "my sprites.lod"}));
}

TEST(MainWindow, DeclinedFailedAndCancelledRunsLeaveTheFolderAsItWas) {
  TestFolder folder;
  const std::string cut = BuildArchive(Members).substr(0, 100);
  folder.Write("cut.lod", cut);
  MainWindow window;
  QPushButton* start_button = ShowMainWindow(window);
  ASSERT_NE(start_button, nullptr);
  User user;
  user.script = {"No"};
  ClickAndWaitForTheRun(window, start_button);
  EXPECT_EQ(user.seen, std::vector<std::string>{Seen(testing::NoticeBox, "Yes/No")});
  EXPECT_FALSE(window.last_run_failed());

  user.seen.clear();
  user.script.insert(user.script.end(), {"Yes", (folder / "cut.lod").string(), "OK"});
  ClickAndWaitForTheRun(window, start_button);
  ASSERT_EQ(user.seen.size(), 3u);
  EXPECT_EQ(user.seen[2],
            "! Ошибка: Не удалось проверить архив «cut.lod»: это не LOD-архив или он повреждён: "
            "файл короче своего оглавления из 3 записей (100 из 188 байтов) [OK]");
  EXPECT_TRUE(window.last_run_failed()) << "the exit status would not say so";

  // The next dialog opens at the archive chosen last; cancelling it ends the run.
  user.seen.clear();
  user.script.insert(user.script.end(), {"Yes", ""});
  ClickAndWaitForTheRun(window, start_button);
  EXPECT_EQ(user.seen.size(), 2u);
  EXPECT_EQ(user.dialog_folder.toStdString(), folder.path().string());
  EXPECT_EQ(user.dialog_name, "cut.lod");
  EXPECT_FALSE(window.last_run_failed()) << "the last run was cancelled";
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"cut.lod"});
  EXPECT_EQ(folder.Read("cut.lod"), cut);
}

// An archive's name as long as a file system takes, with no space to break it at, shown in the
// «Ошибка» box: the box stays on the screen, and the whole text, the name's end and the reason
// after it included, is laid out within the box's label, which lies within the box.
TEST(MainWindow, ALongNameIsShownWholeInTheErrorBox) {
  TestFolder folder;
  const std::string name = "Long" + std::string(220, 'N') + "EndOfTheName.lod";
  ASSERT_EQ(name.size(), 240u);
  folder.Write(name, BuildArchive(Members).substr(0, 100));
  const std::string error = "Не удалось проверить архив «" + name +
                            "»: это не LOD-архив или он повреждён: файл короче своего оглавления "
                            "из 3 записей (100 из 188 байтов)";
  MainWindow window;
  QPushButton* start_button = ShowMainWindow(window);
  ASSERT_NE(start_button, nullptr);
  User user;
  user.script = {"Yes", (folder / name).string(), "OK"};
  std::vector<std::string> unreadable;  // what was wrong with the box
  bool looked = false;
  user.before_answer = [&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (box == nullptr || box->windowTitle() != "Ошибка") return true;
    looked = true;
    const auto* label = box->findChild<QLabel*>("qt_msgbox_label");
    if (label == nullptr) {
      unreadable.push_back("no label");
      return true;
    }
    const QRect screen = box->screen()->availableGeometry();
    if (box->frameGeometry().width() > screen.width())
      unreadable.push_back("wider than the screen");
    if (!box->rect().contains(label->geometry())) unreadable.push_back("the label is cut off");
    const QRect laid_out = label->fontMetrics().boundingRect(
        QRect(0, 0, label->width(), screen.height()), Qt::TextWordWrap, label->text());
    if (laid_out.width() > label->width()) unreadable.push_back("the text is wider than its label");
    if (laid_out.height() > label->height())
      unreadable.push_back("the text is taller than its label");
    // Only the long name may break anywhere; the reason's words break between words.
    if (!label->text().contains(" это не LOD-архив или он повреждён: файл короче"))
      unreadable.push_back("the reason's words may break");
    return true;
  };
  ClickAndWaitForTheRun(window, start_button);
  EXPECT_TRUE(looked) << "no «Ошибка» box";
  EXPECT_EQ(unreadable, std::vector<std::string>{});
  ASSERT_EQ(user.seen.size(), 3u);
  EXPECT_EQ(user.seen[2], "! Ошибка: " + error + " [OK]");
}

// Waits, keeping the window's events going, until the run has ended.
void WaitForTheRun(MainWindow& window) {
  for (int waited = 0; window.running() && waited < 120000; waited += 10) QTest::qWait(10);
  EXPECT_FALSE(window.running()) << "the run did not end";
}

// A whole run to «Конец» with no file dialog: what a run that takes its archive shows.
std::vector<std::string> RunWithoutDialog() {
  return {Seen(testing::NoticeBox, "Yes/No"), Seen(testing::UnpackingBox),
          Seen(testing::WaitForUnpackerBox),  Seen(testing::AnalysedBox),
          Seen(testing::PackedBox),           Seen(testing::FinishedBox)};
}

// What main does with an archive on the command line: the notice comes up with no click, and
// after Yes the run goes on with that archive, asking for none.
TEST(MainWindow, AnArchiveGivenStartsTheRunWithoutAClickOrTheDialog) {
  TestFolder folder;
  folder.Write("given.lod", BuildArchive(Members));
  MainWindow window;
  ShowMainWindow(window);
  User user;
  user.script = {"Yes", "OK", "OK", "OK", "OK", "OK"};
  window.OpenArchive(folder / "given.lod");
  EXPECT_TRUE(window.running());
  WaitForTheRun(window);
  EXPECT_EQ(user.seen, RunWithoutDialog());
  EXPECT_EQ(testing::RepackedArchiveProblems(folder.Read("lod.lod"), Members),
            std::vector<std::string>{});
}

// A drag as a file manager makes it: the files' URLs.
struct Drag {
  QMimeData data;
  explicit Drag(const QList<QUrl>& urls) { data.setUrls(urls); }
  bool Entered(QWidget& window) {
    QDragEnterEvent event(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &event);
    return event.isAccepted();
  }
  bool Dropped(QWidget& window) {
    QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &event);
    return event.isAccepted();
  }
};

// The window takes one .lod file, in any case, while no run works; nothing else, and nothing
// while a run works.
TEST(MainWindow, AnArchiveDroppedOnTheWindowStartsTheRun) {
  TestFolder folder;
  folder.Write("Dropped.LOD", BuildArchive(Members));
  folder.Write("notes.txt", "not an archive");
  const QUrl archive =
      QUrl::fromLocalFile(QString::fromStdString((folder / "Dropped.LOD").string()));
  MainWindow window;
  ShowMainWindow(window);
  EXPECT_FALSE(Drag({QUrl::fromLocalFile(QString::fromStdString((folder / "notes.txt").string()))})
                   .Entered(window));
  EXPECT_FALSE(Drag({archive, archive}).Entered(window));
  EXPECT_FALSE(Drag({QUrl("https://example.invalid/a.lod")}).Entered(window));
  EXPECT_FALSE(window.running());

  User user;
  user.script = {"Yes", "OK", "OK", "OK", "OK", "OK"};
  bool taken_while_running = false;
  user.before_answer = [&](QWidget*) {
    taken_while_running = taken_while_running || Drag({archive}).Entered(window);
    return true;
  };
  Drag drag({archive});
  ASSERT_TRUE(drag.Entered(window));
  EXPECT_TRUE(drag.Dropped(window));
  EXPECT_TRUE(window.running());
  WaitForTheRun(window);
  EXPECT_FALSE(taken_while_running);
  EXPECT_EQ(user.seen, RunWithoutDialog());
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"Dropped.LOD", "lod.lod", "notes.txt"}));
}

// An archive given or dropped that is none (nothing under its name, a folder, a file that is no
// LOD archive) is refused at once: the run's «Ошибка» box and no notice, and the window takes the
// next archive.
TEST(MainWindow, AnArchiveGivenThatIsNoneIsRefusedWithoutTheNotice) {
  TestFolder folder;
  folder.Write("cut.lod", BuildArchive(Members).substr(0, 100));
  std::filesystem::create_directory(folder / "folder.lod");
  MainWindow window;
  ShowMainWindow(window);
  const struct {
    std::string name;
    bool dropped;
    std::string error;
  } cases[] = {
      {"missing.lod", false,
       "Не удалось открыть архив «" + (folder / "missing.lod").string() + "»: такого файла нет"},
      {"folder.lod", true,
       "Не удалось открыть архив «" + (folder / "folder.lod").string() +
           "»: это папка, а не файл архива"},
      {"cut.lod", false,
       "Не удалось проверить архив «cut.lod»: это не LOD-архив или он повреждён: файл короче "
       "своего оглавления из 3 записей (100 из 188 байтов)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    User user;
    user.script = {"OK"};
    const std::filesystem::path archive = folder / c.name;
    Drag drag({QUrl::fromLocalFile(QString::fromStdString(archive.string()))});
    if (c.dropped)
      EXPECT_TRUE(drag.Entered(window) && drag.Dropped(window));
    else
      window.OpenArchive(archive);
    EXPECT_TRUE(window.running());
    WaitForTheRun(window);
    EXPECT_EQ(user.seen, std::vector<std::string>{"! Ошибка: " + c.error + " [OK]"});
    EXPECT_TRUE(window.last_run_failed());
  }
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"cut.lod", "folder.lod"}));
}

// The question a run asks about an older lod.lod in the archive's folder.
const testing::Box ReplaceOlderBox = {
    "Внимание!", "В папке архива уже есть файл «lod.lod». Новый архив заменит его. Продолжить?"};

std::map<std::string, std::string> Contents(const TestFolder& folder) {
  std::map<std::string, std::string> contents;
  for (const auto& name : folder.Names()) contents[name] = folder.Read(name);
  return contents;
}

// Leaves in the folder what a run on `archive` leaves when it is killed, with its unpacker, while
// the unpacker works: its journal and what it changed. False when it could not be killed there.
bool LeaveAKilledRun(const TestFolder& folder, const std::string& archive) {
  return testing::RunAndKillInAChild([&] {
    testing::ScriptedDialogue dialogue;
    dialogue.archive = folder / archive;
    dialogue.on_title["2 Этап"] = testing::KillOwnProcessGroup;
    RepackRun(dialogue);
  });
}

// The program started in `folder`, as from a shortcut there, for as long as it lives.
class StartedIn {
 public:
  explicit StartedIn(const std::filesystem::path& folder)
      : before_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~StartedIn() { std::filesystem::current_path(before_); }
  StartedIn(const StartedIn&) = delete;
  StartedIn& operator=(const StartedIn&) = delete;

 private:
  std::filesystem::path before_;
};

// The window started where a killed run left its journal gives the folder back on a thread of its
// own: its thread goes on with its events (it shows the recovery's box, and takes clicks, drops
// and closes) while the button and the title say that it works. No run starts meanwhile: the
// button takes no click, an archive given or dropped waits for the end (and a second one is
// refused), and a close asks nothing and is taken at the end.
TEST(MainWindow, AKilledRunIsSettledAtTheStartWhileTheWindowAnswersAndNoRunStarts) {
  if (!testing::CanKillARunInAChild()) GTEST_SKIP() << "no child process to kill here";
  enum class Meanwhile { Click, Give, Drop, Close };
  const struct {
    const char* what;
    Meanwhile meanwhile;  // done while the recovery's box is up; Give and Drop before it shows
    std::vector<std::string> then;  // the boxes after the recovery's; each is answered No or OK
  } cases[] = {
      {"a click starts nothing", Meanwhile::Click},
      {"an archive given starts its run at the end",
       Meanwhile::Give,
       {Seen(testing::NoticeBox, "Yes/No"), Seen(ReplaceOlderBox, "Yes/No")}},
      {"an archive dropped starts its run at the end",
       Meanwhile::Drop,
       {Seen(testing::NoticeBox, "Yes/No"), Seen(ReplaceOlderBox, "Yes/No")}},
      {"a close asks nothing and closes at the end", Meanwhile::Close},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestFolder folder;
    folder.Write("a.lod", BuildArchive(Members));
    folder.Write("lod.lod", "an older result");
    folder.Write("tiles1.pcx", "the user's picture, in the run's way");  // set aside by the run
    const auto before = Contents(folder);
    ASSERT_TRUE(LeaveAKilledRun(folder, "a.lod")) << "the run ended before it could be killed";
    ASSERT_NE(Contents(folder), before) << "the killed run changed nothing";
    const StartedIn started_in(folder.path());

    auto window = std::make_unique<MainWindow>();
    auto* start_button = window->findChild<QPushButton*>("StartButton");
    ASSERT_NE(start_button, nullptr);
    // The recovery's end comes through the window's events, which have not gone yet.
    EXPECT_TRUE(window->recovering());
    window->show();
    const QUrl archive = QUrl::fromLocalFile(QString::fromStdString((folder / "a.lod").string()));
    if (c.meanwhile == Meanwhile::Give) window->OpenArchive(folder / "a.lod");
    if (c.meanwhile == Meanwhile::Drop) {
      Drag drag({archive});
      EXPECT_TRUE(drag.Entered(*window));
      EXPECT_TRUE(drag.Dropped(*window));
    }
    EXPECT_FALSE(window->running());
    User user;
    user.script = {"OK", "Yes", "No"};  // the recovery's box; a run's notice and the older lod.lod
    // What the window showed while the recovery's box was up, and whether a run started.
    std::vector<std::string> meanwhile;
    user.before_answer = [&](QWidget*) {
      if (!user.seen.empty()) return true;
      meanwhile = {window->recovering() ? "recovering" : "not recovering",
                   start_button->isEnabled() ? "enabled" : "disabled",
                   start_button->text().toStdString(), window->windowTitle().toStdString()};
      switch (c.meanwhile) {
        case Meanwhile::Click:
          QTest::mouseClick(start_button, Qt::LeftButton);
          break;
        case Meanwhile::Give:
        case Meanwhile::Drop:
          EXPECT_FALSE(Drag({archive}).Entered(*window)) << "a second archive is taken";
          break;
        case Meanwhile::Close:
          EXPECT_FALSE(window->close());
          break;
      }
      if (window->running()) meanwhile.push_back("a run started");
      if (!window->isVisible()) meanwhile.push_back("closed");
      return true;
    };
    ASSERT_TRUE(WaitUntil([&] { return !window->recovering(); })) << "the recovery did not end";
    WaitForTheRun(*window);

    EXPECT_EQ(meanwhile, (std::vector<std::string>{"recovering", "disabled", "…",
                                                   "Возврат папки — LOD Repack"}));
    ASSERT_FALSE(user.seen.empty());
    EXPECT_TRUE(user.seen[0].starts_with("! Внимание!: Упаковку архива «a.lod» прервали"))
        << user.seen[0];
    EXPECT_EQ(std::vector<std::string>(user.seen.begin() + 1, user.seen.end()), c.then);
    EXPECT_EQ(Contents(folder), before);
    if (c.meanwhile == Meanwhile::Close) {
      EXPECT_TRUE(WaitUntil([&] { return !window->isVisible(); })) << "the window stays";
    } else {
      EXPECT_TRUE(window->isVisible());
      EXPECT_TRUE(start_button->isEnabled());
      EXPECT_EQ(start_button->text(), "Запуск");
      EXPECT_EQ(window->windowTitle(), "LOD Repack");
    }
  }
}

// Qt's own words (the boxes' buttons, the file dialog) in Russian once its translations for the
// window's locale are installed, as the program installs them: under a Russian locale, and under
// C.UTF-8 (Qt's C locale) or an English one alike, where the window speaks Russian all the same.
TEST(QtTranslations, BringTheBoxesButtonsAndTheDialogInRussianWhateverTheLocale) {
  const struct {
    const char* name;
    QLocale system;
  } locales[] = {{"ru_RU.UTF-8", QLocale(QLocale::Russian, QLocale::Russia)},
                 {"C.UTF-8", QLocale::c()},
                 {"en_US.UTF-8", QLocale(QLocale::English, QLocale::UnitedStates)}};
  for (const auto& [name, system] : locales) {
    SCOPED_TRACE(name);
    const QLocale locale = WindowLocale(system);
    EXPECT_EQ(locale.language(), QLocale::Russian);
    QTranslator* translator = InstallQtTranslations(*qApp, locale);
    if (translator == nullptr) GTEST_SKIP() << "Qt has no Russian translations here";
    QMessageBox box(QMessageBox::Question, "t", "x", QMessageBox::Yes | QMessageBox::No);
    const QString yes = box.button(QMessageBox::Yes)->text();
    const QString no = box.button(QMessageBox::No)->text();
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    const QString look_in = dialog.findChild<QLabel*>("lookInLabel")->text();
    const QString file_type = dialog.findChild<QLabel*>("fileTypeLabel")->text();
    QCoreApplication::removeTranslator(translator);
    delete translator;
    EXPECT_EQ(yes.toStdString(), "&Да");
    EXPECT_EQ(no.toStdString(), "&Нет");
    EXPECT_EQ(look_in.toStdString(), "Перейти к:");
    EXPECT_EQ(file_type.toStdString(), "Типы файлов:");
  }
}

// A name that is no UTF-8 (bytes E0 E1, as a Windows folder may hold): Qt lists it nowhere, but it
// can be typed as messages show it, with \xNN per byte.
TEST(MainWindow, AnArchiveWhoseNameIsNoUtf8CanBeTypedInTheDialog) {
  TestFolder folder;
  const std::string source = BuildArchive(Members);
  const std::filesystem::path archive = folder.path() / "\xE0\xE1.lod";
  {
    std::ofstream out(archive, std::ios::binary);
    out << source;
  }
  MainWindow window;
  QPushButton* start_button = ShowMainWindow(window);
  ASSERT_NE(start_button, nullptr);
  User user;
  user.script = {"Yes", folder.path().string() + "/\\xE0\\xE1.lod", "OK", "OK", "OK", "OK", "OK"};
  ClickAndWaitForTheRun(window, start_button);
  ASSERT_EQ(user.seen.size(), 7u);
  EXPECT_EQ(user.seen.back(), Seen(testing::FinishedBox));
  EXPECT_EQ(testing::RepackedArchiveProblems(folder.Read("lod.lod"), Members),
            std::vector<std::string>{});
}

// The open-archive dialog's list, as it shows a folder: each header and each entry shown whole,
// wider than the English words and short figures Qt sizes its columns for (a size of 976.56 KiB,
// a type in words, «Дата изменения»), and every column within the view, with no scrolling to
// reach one. The headers are Qt's own Russian ones where Qt has them, as the program shows them
// under a Russian locale. The dialog is looked at once it lists the folder's three entries.
TEST(MainWindow, TheOpenDialogShowsItsColumnsTextsWhole) {
  TestFolder folder;
  folder.Write("my sprites.lod", BuildArchive(Members));
  folder.Write("big.lod", std::string(999'999, 'b'));
  std::filesystem::create_directory(folder / "saves");
  QTranslator* translator =
      InstallQtTranslations(*qApp, WindowLocale(QLocale(QLocale::Russian, QLocale::Russia)));
  MainWindow window;
  QPushButton* start_button = ShowMainWindow(window);
  ASSERT_NE(start_button, nullptr);

  // The dialog is taken to the folder, then looked at, then cancelled.
  User user;
  user.script = {"Yes", folder.path().string(), ""};
  const QString wanted = QDir(QString::fromStdString(folder.path().string())).canonicalPath();
  std::vector<std::string> cut;
  bool looked = false;
  user.before_answer = [&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    if (dialog == nullptr || dialog->directory().canonicalPath() != wanted) return true;
    auto* tree = dialog->findChild<QTreeView*>("treeView");
    if (tree == nullptr) {
      cut.push_back("no list in the dialog");
      return looked = true;
    }
    const QAbstractItemModel* model = tree->model();
    if (model->rowCount(tree->rootIndex()) < 3) return false;
    const QHeaderView* header = tree->header();
    for (int column = 0; column < header->count(); ++column) {
      if (header->isSectionHidden(column)) continue;
      const int width = header->sectionSize(column);
      const QString title = model->headerData(column, Qt::Horizontal).toString();
      if (header->sectionSizeHint(column) > width)
        cut.push_back("the header «" + title.toStdString() + "» needs " +
                      std::to_string(header->sectionSizeHint(column)) + " of " +
                      std::to_string(width));
      for (int row = 0; row < model->rowCount(tree->rootIndex()); ++row) {
        const QModelIndex entry = model->index(row, column, tree->rootIndex());
        const int needs = tree->sizeHintForIndex(entry).width();
        if (needs > width)
          cut.push_back("«" + entry.data().toString().toStdString() + "» under «" +
                        title.toStdString() + "» needs " + std::to_string(needs) + " of " +
                        std::to_string(width));
      }
    }
    if (header->length() > tree->viewport()->width())
      cut.push_back("the columns take " + std::to_string(header->length()) + " of a view of " +
                    std::to_string(tree->viewport()->width()));
    return looked = true;
  };
  ClickAndWaitForTheRun(window, start_button);
  if (translator != nullptr) {
    QCoreApplication::removeTranslator(translator);
    delete translator;
  }
  EXPECT_TRUE(looked) << "the dialog never listed the folder";
  EXPECT_EQ(cut, std::vector<std::string>{});
  EXPECT_EQ(user.seen.size(), 3u);
}

// A demo archive of about 80 MB, whose packing takes a second or two here: long enough to watch
// the progress and to interrupt the run while it packs. Made once per test program.
const std::string& BusyArchive() {
  static const std::string archive =
      BuildArchive(demo::MakeArchive({"busy", 4000, 130'000'000}, 7));
  return archive;
}

const std::string StopQuestion = "? Внимание!: Прервать упаковку? [Yes/No]";

// The run packs, and no box is up: the window takes a close as the user would give it.
bool Packing(const QWidget& window) {
  return window.windowTitle().startsWith("Упаковка:") &&
         QApplication::activeModalWidget() == nullptr;
}

// What the window shows, its button and its title, sampled by a timer on the window's thread.
struct Sample {
  std::string button;
  std::string title;
};

// The button's text that goes with a title: «Запуск» while no run works, "…" while the step
// cannot be measured, the percent in the title otherwise. Empty for a title of another form.
std::string ButtonFor(const std::string& title) {
  if (title == "LOD Repack") return "Запуск";
  const std::string suffix = " — LOD Repack";
  if (!title.ends_with(suffix)) return "";
  const std::string shown = title.substr(0, title.size() - suffix.size());
  for (const std::string step : {"Распаковка", "Упаковка", "Проверка"}) {
    if (shown == step) return "…";
    if (!shown.starts_with(step + ": ")) continue;
    const std::string share = shown.substr(step.size() + 2);  // "37 %"
    const std::size_t digits = share.find_first_not_of("0123456789");
    if (digits != 0 && digits != std::string::npos && share.substr(digits) == " %") return share;
  }
  return "";
}

bool Rising(const std::vector<int>& values) {
  return std::adjacent_find(values.begin(), values.end(), std::greater_equal<>()) == values.end();
}

// The percent of a title of the step `step` ("Упаковка: 37 % — LOD Repack" is 37 for
// "Упаковка"), or -1.
int PercentIn(const std::string& title, const std::string& step) {
  const std::string start = step + ": ";
  if (!title.starts_with(start)) return -1;
  return std::atoi(title.c_str() + start.size());
}

TEST(MainWindow, TheButtonAndTheTitleShowHowFarTheRunHasComeWhileTheWindowKeepsAnswering) {
  TestFolder folder;
  folder.Write("busy.lod", BusyArchive());
  MainWindow window;
  QPushButton* start_button = ShowMainWindow(window);
  ASSERT_NE(start_button, nullptr);
  User user;
  user.script = {"Yes", (folder / "busy.lod").string(), "OK", "OK", "OK", "OK", "OK"};

  std::vector<std::string> titles;  // every title the window took, in order
  QObject::connect(&window, &QWidget::windowTitleChanged,
                   [&titles](const QString& title) { titles.push_back(title.toStdString()); });
  std::vector<Sample> samples;
  QTimer sampler;
  sampler.setInterval(10);
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    samples.push_back({start_button->text().toStdString(), window.windowTitle().toStdString()});
  });
  sampler.start();
  QTest::mouseClick(start_button, Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return !window.running(); })) << "the run did not end";
  sampler.stop();

  ASSERT_EQ(user.seen.size(), 7u);
  EXPECT_EQ(user.seen.back(), Seen(testing::FinishedBox));
  EXPECT_TRUE(folder.Has("lod.lod"));
  EXPECT_EQ(start_button->text(), "Запуск");
  EXPECT_EQ(window.windowTitle(), "LOD Repack");

  // The titles: the unpacking, which cannot be measured, then each step's whole percents, each
  // shown once and rising, and the bare title again at the end.
  ASSERT_GE(titles.size(), 3u);
  EXPECT_EQ(titles.front(), "Распаковка — LOD Repack");
  EXPECT_EQ(titles.back(), "LOD Repack");
  std::vector<int> packing, checking;
  for (std::size_t i = 1; i + 1 < titles.size(); ++i) {
    EXPECT_NE(ButtonFor(titles[i]), "") << titles[i];
    const int packed = PercentIn(titles[i], "Упаковка"), checked = PercentIn(titles[i], "Проверка");
    EXPECT_TRUE(packed >= 0 || checked >= 0) << titles[i];
    if (packed >= 0) {
      EXPECT_TRUE(checking.empty()) << titles[i] << " after the check began";
      packing.push_back(packed);
    }
    if (checked >= 0) checking.push_back(checked);
  }
  EXPECT_TRUE(Rising(packing));
  EXPECT_TRUE(Rising(checking));
  EXPECT_GE(packing.size(), 20u);
  ASSERT_FALSE(checking.empty());
  EXPECT_EQ(packing.back(), 100);
  EXPECT_EQ(checking.back(), 100);

  // The samples: the button always goes with the title, «Запуск» until the first progress;
  // the timer ticked while the run packed, and the percents it saw on the button rose. (A window
  // whose thread the run held would tick only once the run had ended.)
  ASSERT_FALSE(samples.empty());
  EXPECT_EQ(samples.front().button, "Запуск");
  std::vector<int> packing_seen;  // the percents the button showed while packing, as they changed
  std::vector<std::string> mismatched;  // "button | title"
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (samples[i].button != ButtonFor(samples[i].title))
      mismatched.push_back(samples[i].button + " | " + samples[i].title);
    if (!samples[i].title.starts_with("Упаковка:")) continue;
    const int percent = std::atoi(samples[i].button.c_str());
    if (packing_seen.empty() || packing_seen.back() != percent) packing_seen.push_back(percent);
  }
  EXPECT_EQ(mismatched, std::vector<std::string>{});
  EXPECT_FALSE(packing_seen.empty()) << "the window's thread took no sample while the run packed";
  EXPECT_TRUE(Rising(packing_seen));
}

// Runs `work`, ending the test program should it not return within a minute: a window that waits
// for its run forever would hang the test otherwise.
void WithinAMinute(const char* what, const std::function<void()>& work) {
  std::mutex mutex;
  std::condition_variable returned;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (!returned.wait_for(lock, std::chrono::minutes(1), [&] { return done; })) {
      std::fprintf(stderr, "%s did not return within a minute\n", what);
      std::_Exit(1);
    }
  });
  work();
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  returned.notify_one();
  watchdog.join();
}

// What is done to the window during its run.
enum class Interruption {
  CloseWhilePacking,  // closed while it packs
  CloseAtTheEnd,      // closed while the «Конец» box is up: too late to stop
  Quit,               // the application goes while it packs: the window is destroyed
};

TEST(MainWindow, AClosedOrDestroyedWindowStopsItsRunOnlyWhenTheUserAgrees) {
  // The older lod.lod is asked about, set aside, and given back if the run stops.
  const std::vector<std::string> before_packing = {
      Seen(testing::NoticeBox, "Yes/No"), "file dialog OpenArchiveDialog: LOD-архивы (*.lod)",
      Seen(ReplaceOlderBox, "Yes/No"),    Seen(testing::UnpackingBox),
      Seen(testing::WaitForUnpackerBox),  Seen(testing::AnalysedBox)};
  const std::string packed = Seen(testing::PackedBox), finished = Seen(testing::FinishedBox);
  const struct {
    const char* what;
    Interruption interruption;
    bool close_again = false;         // closed again every 10 ms, question up or not, until the end
    bool answer_once_paused = false;  // the question is answered once the run waits for it
    bool finished = false;            // lod.lod is the new archive
    bool open = false;                // the window stays
    std::vector<std::pair<std::string, std::string>> then;  // the boxes after «3 Этап», answers
  } cases[] = {
      {.what = "close while packing, Yes",
       .interruption = Interruption::CloseWhilePacking,
       .close_again = true,
       .answer_once_paused = true,
       .then = {{StopQuestion, "Yes"}}},
      {.what = "close while packing, No",
       .interruption = Interruption::CloseWhilePacking,
       .answer_once_paused = true,
       .finished = true,
       .open = true,
       .then = {{StopQuestion, "No"}, {packed, "OK"}, {finished, "OK"}}},
      {.what = "close at the end, Yes",
       .interruption = Interruption::CloseAtTheEnd,
       .finished = true,
       .then = {{packed, "OK"}, {StopQuestion, "Yes"}, {finished, "OK"}}},
      {.what = "quit while packing", .interruption = Interruption::Quit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestFolder folder;
    const std::string older = "an older lod.lod";
    folder.Write("busy.lod", BusyArchive());
    folder.Write("lod.lod", older);
    auto window = std::make_unique<MainWindow>();
    QPushButton* start_button = ShowMainWindow(*window);
    ASSERT_NE(start_button, nullptr);
    User user;
    user.script = {"Yes", (folder / "busy.lod").string(), "Yes", "OK", "OK", "OK"};
    std::vector<std::string> expected = before_packing;
    for (const auto& [box, answer] : c.then) {
      expected.push_back(box);
      user.script.push_back(answer);
    }

    // Each close comes as an event of its own, so that further ones reach the window while the
    // question is up.
    int closes = 0;
    const auto close = [&] {
      ++closes;
      QTimer::singleShot(0, window.get(), [&window] { window->close(); });
    };
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
      if (closes == 0 ? Packing(*window) : c.close_again) close();
    });
    if (c.answer_once_paused) {
      // The run waits at its next step while the question is up: nothing opens over it.
      user.before_answer = [&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        return box == nullptr || box->text() != "Прервать упаковку?" || window->run_paused();
      };
    }
    if (c.interruption == Interruption::CloseAtTheEnd) {
      user.before_answer = [&](QWidget* modal) {
        if (closes > 0 || modal->windowTitle() != "Конец") return true;
        close();
        return false;
      };
    }

    QTest::mouseClick(start_button, Qt::LeftButton);
    if (c.interruption == Interruption::Quit) {
      ASSERT_TRUE(WaitUntil([&] { return Packing(*window); }));
      WithinAMinute("the window's destructor", [&] { window.reset(); });
    } else {
      if (c.interruption == Interruption::CloseWhilePacking) closer.start();
      ASSERT_TRUE(WaitUntil([&] { return !window->running(); })) << "the run did not end";
      closer.stop();
      EXPECT_GT(closes, 0);
      // A window that is to close does so once it has handled the run's end: that is waited for.
      // One that stays has nothing more coming once what is already queued has been handled.
      if (c.open) {
        QCoreApplication::sendPostedEvents();
        EXPECT_TRUE(window->isVisible()) << "the window closed";
      } else {
        EXPECT_TRUE(WaitUntil([&] { return !window->isVisible(); })) << "the window stays";
      }
      EXPECT_EQ(start_button->text(), "Запуск");
      EXPECT_EQ(window->windowTitle(), "LOD Repack");
    }

    EXPECT_EQ(user.seen, expected);
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"busy.lod", "lod.lod"}));
    EXPECT_TRUE(folder.Read("busy.lod") == BusyArchive()) << "the source changed";
    if (c.finished)
      EXPECT_TRUE(folder.Read("lod.lod").starts_with(BusyArchive().substr(0, HeaderSize)))
          << "lod.lod is not the new archive";
    else
      EXPECT_TRUE(folder.Read("lod.lod") == older) << "lod.lod changed";
  }
}

TEST(MainWindow, AWindowDestroyedWhileItsRunWaitsForABoxEndsTheRun) {
  // The run asks its first question at once; the window's thread never shows it, as when the
  // application has left its event loop.
  TestFolder folder;
  folder.Write("demo.lod", BuildArchive(Members));
  auto window = std::make_unique<MainWindow>();
  QPushButton* start_button = ShowMainWindow(*window);
  ASSERT_NE(start_button, nullptr);
  QTest::mouseClick(start_button, Qt::LeftButton);
  ASSERT_TRUE(window->running());
  while (!window->run_waits()) std::this_thread::yield();  // the question is on its way
  WithinAMinute("the window's destructor", [&] { window.reset(); });
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"demo.lod"});
}

}  // namespace
}  // namespace lodrepack

int main(int argc, char** argv) {
  // No display is needed: the widgets are drawn off screen unless a platform is asked for.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt's file dialog keeps its folder, its history and its columns' widths in the user's
  // settings, shared with every other Qt program and test run: the tests' dialogs start from
  // settings of their own, empty.
  const QTemporaryDir settings;
  if (!settings.isValid()) return 1;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
