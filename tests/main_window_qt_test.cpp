// The Qt window end to end: a real click on the start button starts a real run, with the real
// unpacker. A timer stands in for the user: it answers each modal box and the open-archive dialog
// as they come and writes down what each one showed.
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/main_window_qt.h"
#include "archive/archive_layout.h"
#include "testkit/archive_builder.h"
#include "testkit/box_texts.h"
#include "testkit/repacked_archive.h"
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
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      const std::string icon = box->icon() == QMessageBox::Question  ? "?"
                               : box->icon() == QMessageBox::Warning ? "!"
                                                                     : "other icon";
      const std::string buttons = box->standardButtons() == (QMessageBox::Yes | QMessageBox::No)
                                      ? "Yes/No"
                                  : box->standardButtons() == QMessageBox::Ok ? "OK"
                                                                              : "other buttons";
      seen.push_back(icon + " " + box->windowTitle().toStdString() + ": " +
                     box->text().toStdString() + " [" + buttons + "]");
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

QPushButton* ShowMainWindow(MainWindow& window) {
  window.show();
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

  user.seen.clear();
  user.script.insert(user.script.end(), {"Yes", (folder / "cut.lod").string(), "OK"});
  ClickAndWaitForTheRun(window, start_button);
  ASSERT_EQ(user.seen.size(), 3u);
  EXPECT_EQ(user.seen[2],
            "! Ошибка: Не удалось проверить архив «cut.lod»: файл короче своего оглавления из 3 "
            "записей (100 из 188 байт) [OK]");

  // The next dialog opens at the archive chosen last; cancelling it ends the run.
  user.seen.clear();
  user.script.insert(user.script.end(), {"Yes", ""});
  ClickAndWaitForTheRun(window, start_button);
  EXPECT_EQ(user.seen.size(), 2u);
  EXPECT_EQ(user.dialog_folder.toStdString(), folder.path().string());
  EXPECT_EQ(user.dialog_name, "cut.lod");
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"cut.lod"});
  EXPECT_EQ(folder.Read("cut.lod"), cut);
}

}  // namespace
}  // namespace lodrepack

int main(int argc, char** argv) {
  // No display is needed: the widgets are drawn off screen unless a platform is asked for.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
