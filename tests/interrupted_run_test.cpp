// A run that ends without its own say: killed with its unpacker (the whole process group) while
// the unpacker works, while it packs and while it reads the new archive back. The next start in
// the folder must find the journal, say what it gives back (the folder's lock let go by then) and
// leave the folder byte for byte as it was before that run; a journal it cannot read is refused
// with the folder untouched. Also the journal's text, and the rule by which a file under a
// member's name is the run's.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "archive/archive_reader.h"
#include "archive/member_content.h"
#include "archive/memory_budget.h"
#include "archive/work_files.h"
#include "base/fault.h"
#include "run/folder_lock.h"
#include "run/repack_run.h"
#include "run/run_journal.h"
#include "testkit/archive_builder.h"
#include "testkit/child_process.h"
#include "testkit/expect_fault.h"
#include "testkit/scripted_dialogue.h"
#include "testkit/test_folder.h"

namespace lodrepack {
namespace {

using testing::ArchiveTable;
using testing::BuildArchive;
using testing::FolderContents;
using testing::ScriptedDialogue;
using testing::TestFolder;

const ArchiveTable Members = {{
    {"TILES1.PCX", std::string(150000, 'a') + std::string(5000, 'z'), true},
    {"B.PCX", std::string(4000, 'b'), true},
    {"sound.wav", std::string(200000, 's'), false},
    {"Font.FNT", std::string(70000, 'f'), true},
}};

// A dialogue that ends its process, and the unpacker with it, at a chosen point of the run.
class KillingDialogue : public ScriptedDialogue {
 public:
  std::function<bool(const Progress&)> kill_at_progress;
  void ShowProgress(const Progress& shown) override {
    if (kill_at_progress && kill_at_progress(shown)) testing::KillOwnProcessGroup();
  }
};

TEST(InterruptedRun, TheNextStartGivesTheFolderBackAsItWas) {
  if (!testing::CanKillARunInAChild()) GTEST_SKIP() << "no child process to kill here";
  const struct {
    const char* label;
    const char* kill_at_box;  // the run dies when this box shows, if given
    std::function<bool(const Progress&)> kill_at_progress;
    bool next_start_is_a_run;  // else the front end's start in the folder
  } cases[] = {
      {"while the unpacker works", "2 Этап", nullptr, false},
      {"half-way through the packing", nullptr,
       [](const Progress& p) { return p.step == RunStep::Packing && p.done > 0; }, false},
      {"while the new archive is read back", nullptr,
       [](const Progress& p) { return p.step == RunStep::Checking && p.done > 0; }, false},
      {"half-way through the packing, then a run", nullptr,
       [](const Progress& p) { return p.step == RunStep::Packing && p.done > 0; }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TestFolder folder;
    folder.Write("a.lod", BuildArchive(Members));
    folder.Write("lod.lod", "an older result");
    folder.Write("b.pcx", "the user's picture, agreed to be replaced");
    folder.Write("readme.txt", "the user's own");
    const auto before = FolderContents(folder);

    const bool killed = testing::RunAndKillInAChild([&] {
      KillingDialogue dialogue;
      dialogue.archive = folder / "a.lod";
      dialogue.kill_at_progress = c.kill_at_progress;
      if (c.kill_at_box) dialogue.on_title[c.kill_at_box] = testing::KillOwnProcessGroup;
      RepackRun(dialogue);
    });
    ASSERT_TRUE(killed) << "the run ended before the point it was to be killed at";
    ASSERT_TRUE(folder.Has(JournalName));
    EXPECT_NE(FolderContents(folder), before) << "the run changed nothing before it was killed";

    ScriptedDialogue next;
    if (c.next_start_is_a_run) {
      next.archive = folder / "a.lod";
      next.answers = {Answer::Yes, Answer::No};  // the notice; then no to replacing the files
      EXPECT_EQ(RepackRun(next), RunOutcome::Declined) << next.Error();
    } else {
      // The folder's lock is let go before the box shows: a run started meanwhile may take it.
      next.on_title["Внимание!"] = [&] { EXPECT_NO_THROW(FolderLock taken(folder.path())); };
      RecoverFolder(next, folder.path());
    }
    ASSERT_FALSE(next.calls.empty());
    const auto& told = c.next_start_is_a_run ? next.calls[2] : next.calls[0];
    EXPECT_EQ(told.operation, "Warn");
    EXPECT_EQ(told.title, "Внимание!");
    EXPECT_TRUE(
        told.text.starts_with("Упаковку архива «a.lod» прервали; программа вернула папку "
                              "в прежний вид: файлов возвращено на место — 1, "))
        << told.text;
    EXPECT_EQ(FolderContents(folder), before);
  }
}

// A run that writes the new archive into another folder works there: its lock, its journal and
// the temporary archive. Killed while it packs, it is settled by the next run into that folder,
// which then finishes; the archive's folder is never written to.
TEST(InterruptedRun, ARunIntoAnotherFolderIsSettledByTheNextRunThere) {
  if (!testing::CanKillARunInAChild()) GTEST_SKIP() << "no child process to kill here";
  TestFolder folder;
  TestFolder other;
  folder.Write("a.lod", BuildArchive(Members));
  other.Write("a.lod", "an older result, agreed to be replaced");
  const auto archive_folder = FolderContents(folder);
  const auto options = [&] {
    return RunOptions{.members = MemberSource::SourceArchive, .output = other / "a.lod"};
  };

  const bool killed = testing::RunAndKillInAChild([&] {
    KillingDialogue dialogue;
    dialogue.archive = folder / "a.lod";
    dialogue.kill_at_progress = [](const Progress& p) {
      return p.step == RunStep::Packing && p.done > 0;
    };
    RepackRun(dialogue, options());
  });
  ASSERT_TRUE(killed) << "the run ended before the point it was to be killed at";
  EXPECT_TRUE(other.Has(JournalName));
  EXPECT_TRUE(other.Has(TemporaryOutputName));
  EXPECT_EQ(FolderContents(folder), archive_folder);

  ScriptedDialogue next;
  next.archive = folder / "a.lod";
  ASSERT_EQ(RepackRun(next, options()), RunOutcome::Finished) << next.Error();
  ASSERT_GE(next.calls.size(), 4u);  // the notice, the dialog, then these
  EXPECT_EQ(next.calls[2].operation, "Warn");
  EXPECT_TRUE(
      next.calls[2].text.starts_with("Упаковку архива «a.lod» прервали; программа "
                                     "вернула папку в прежний вид"))
      << next.calls[2].text;
  EXPECT_EQ(next.calls[3].text,
            "В папке «" + DisplayPath(other.path()) +
                "» уже есть файл «a.lod». Новый архив заменит его. Продолжить?");
  EXPECT_EQ(other.Names(), std::vector<std::string>{"a.lod"});
  EXPECT_EQ(ReadArchiveIndex(other / "a.lod", {}).entries.size(), Members.members.size());
  EXPECT_EQ(FolderContents(folder), archive_folder);
}

// A journal that cannot be read stops the run before it looks at anything else, and nothing in
// the folder is touched: the program cannot know what to give back. What the journal's readable
// records set aside is told, for the user to put back by hand.
TEST(InterruptedRun, ADamagedJournalIsRefusedTouchingNothing) {
  TestFolder folder;
  folder.Write("a.lod", BuildArchive(Members));
  folder.Write("lodrepack.aside.1", "the user's file, set aside by a run");
  folder.Write(JournalName,
               "lodrepack journal 2\nfolder 1:2\narchive a.lod 1:3 4 100\n"
               "aside b.pcx lodrepack.aside.1 1:4\nasid c.pcx lodrepack.aside.2 1:5\n");
  const auto before = FolderContents(folder);
  ScriptedDialogue dialogue;
  dialogue.archive = folder / "a.lod";
  EXPECT_EQ(RepackRun(dialogue), RunOutcome::Failed);
  EXPECT_EQ(dialogue.Error(),
            "Не удалось прочитать журнал прерванной упаковки «lodrepack.journal»: журнал повреждён "
            "(строка 5: непонятная запись); программа не знает, что вернуть на место. Проверьте "
            "папку сами и удалите этот файл. Отложенные файлы (1): «lodrepack.aside.1» — это "
            "«b.pcx»; если под ними ещё что-то стоит, верните им прежние имена сами");
  EXPECT_EQ(FolderContents(folder), before);
}

// The journal's text reads back as what it records; a last line cut off while it was written is
// a change that never came; anything else that is not a journal, and every record that names
// what a run could not have written, is refused, never followed out of the folder.
TEST(InterruptedRun, TheJournalReadsBackAndRefusesWhatItDoesNotKnow) {
  const JournalContents contents = {
      .folder = FileIdentity{7, 8},
      .archive = "my 100% sprites.lod",
      .archive_file = FileIdentity{7, 9},
      .members = 4,
      .archive_size = 5000,
      .set_aside = {{"B.PCX", "lodrepack.aside.1", FileIdentity{7, 10}},
                    {"lod.lod", "lodrepack.aside.2", FileIdentity{7, 11}}},
      .created = {"name.$$$", "lod.lod.partial"},
      .made = {{"name.$$$", FileIdentity{7, 13, 1797261923000000001}},
               {"lod.lod.partial", FileIdentity{7, 12}}},
      .unpacking = true,
      .packed = true,
      .new_file = FileIdentity{7, 12},
      .new_file_size = 400000,
      .decision = Decision::Complete};
  EXPECT_EQ(ParseJournal(JournalText(contents)), contents);
  EXPECT_EQ(JournalText(contents),
            "lodrepack journal 2\nfolder 7:8\narchive my%20100%25%20sprites.lod 7:9 4 5000\n"
            "aside B.PCX lodrepack.aside.1 7:10\naside lod.lod lodrepack.aside.2 7:11\n"
            "create name.$$$\ncreate lod.lod.partial\nmade name.$$$ 7:13:1797261923000000001\n"
            "made lod.lod.partial 7:12\nunpack\npacked\nplace 7:12 400000\nsettle complete\n");
  const std::string start = "lodrepack journal 2\nfolder 1:2\narchive a.lod 1:3 4 100\n";
  std::size_t read = 0;
  EXPECT_EQ(ParseJournal(start + "unpack\nplac", &read),
            (JournalContents{.folder = FileIdentity{1, 2},
                             .archive = "a.lod",
                             .archive_file = FileIdentity{1, 3},
                             .members = 4,
                             .archive_size = 100,
                             .unpacking = true}));
  EXPECT_EQ(read, start.size() + 7);
  EXPECT_EQ(ParseJournal("lodrepack jour"), JournalContents{});
  // An archive named as the new archive would be, given another name: "-o new.lod lod.lod".
  const JournalContents named_lod = {.folder = FileIdentity{1, 2},
                                     .archive = "LOD.LOD",
                                     .archive_file = FileIdentity{1, 3},
                                     .members = 4,
                                     .archive_size = 100,
                                     .new_file = FileIdentity{1, 4},
                                     .new_file_size = 400000,
                                     .output = "new.lod"};
  EXPECT_EQ(ParseJournal(JournalText(named_lod)), named_lod);
  const struct {
    std::string text;
    const char* why;
  } damaged[] = {
      {"lodrepack journal 3\n", "строка 1: это не журнал этой программы"},
      {"lodrepack journal 2\narchive a.lod 1:3 4 100\n", "строка 2: нет записи о папке"},
      {"lodrepack journal 2\nfolder 1:2\nunpack\n", "строка 3: нет имени архива"},
      {"lodrepack journal 2\nfolder 1:x\n", "строка 2: неверная запись файла"},
      {start + "create ../elsewhere\n", "строка 4: имя файла не из этой папки"},
      {start + "aside a%2Fb lodrepack.aside.1 1:5\n", "строка 4: имя файла не из этой папки"},
      {start + "create a%4\n", "строка 4: неверная запись имени"},
      {start + "place 1:4\n", "строка 4: непонятная запись"},
      {start + "settle undo\nsettle complete\n", "строка 5: непонятная запись"},
      // Records that name what a run never writes: the source, a user's file, its own lock.
      {start + "create a.lod\n", "строка 4: это имя не рабочего файла программы"},
      {start + "create save01.dat\n", "строка 4: это имя не рабочего файла программы"},
      {start + "create lodrepack.lock\n", "строка 4: это имя не рабочего файла программы"},
      {start + "aside A.LOD lodrepack.aside.1 1:5\n",
       "строка 4: отложенный файл не мог стоять на пути упаковки"},
      {start + "aside lodrepack.journal lodrepack.aside.1 1:5\n",
       "строка 4: отложенный файл не мог стоять на пути упаковки"},
      {start + "aside con.pcx lodrepack.aside.1 1:5\n",
       "строка 4: отложенный файл не мог стоять на пути упаковки"},
      {start + "aside b.pcx save01.dat 1:5\n", "строка 4: файл отложен не под именем программы"},
      {start + "aside b.pcx lodrepack.aside.x 1:5\n",
       "строка 4: файл отложен не под именем программы"},
      {"lodrepack journal 2\nfolder 1:2\narchive lodrepack.aside.1 1:3 4 100\n",
       "строка 3: архив назван как файл программы"},
      // Two files under one aside name, one file set aside twice, two files of one identity.
      {start + "aside b.pcx lodrepack.aside.1 1:5\naside c.pcx lodrepack.aside.1 1:6\n",
       "строка 5: два файла отложены под одним именем"},
      {start + "aside b.pcx lodrepack.aside.1 1:5\naside b.pcx lodrepack.aside.2 1:6\n",
       "строка 5: один файл отложен дважды"},
      {start + "aside b.pcx lodrepack.aside.1 1:5\nplace 1:5 400000\n",
       "строка 5: у двух файлов одна запись файла"},
      {start + "aside b.pcx lodrepack.aside.1 1:3:77\n",
       "строка 4: у двух файлов одна запись файла"},
      {start + "made rs 1:7\nmade s 1:7\n", "строка 5: у двух файлов одна запись файла"},
      {start + "made rs 1:7\nmade rs 1:8\n", "строка 5: файл создан дважды"},
      {start + "made save01.dat 1:7\n", "строка 4: это имя не рабочего файла программы"},
      {start + "packed\n", "строка 4: непонятная запись"},
      {start + "aside b.pcx lodrepack.aside.1 1:5:0\n", "строка 4: неверная запись файла"},
  };
  for (const auto& row : damaged) {
    SCOPED_TRACE(row.text);
    const auto fault = testing::CaughtFault([&] { ParseJournal(row.text); });
    ASSERT_TRUE(fault);
    EXPECT_TRUE(fault->reason().starts_with(std::string("журнал повреждён (") + row.why + ")"))
        << fault->reason();
  }
}

// A file under a member's name is the run's to take away only when it holds the member's own
// bytes, or the first part of them; stored and compressed members alike, compared a piece at a
// time.
TEST(InterruptedRun, OnlyAFileOfTheMembersOwnBytesIsTheRuns) {
  TestFolder folder;
  const std::string content = std::string(PieceBytes + 100000, 'm') + "tail";
  folder.Write("a.lod",
               BuildArchive({{{"STORED.PCX", content, false}, {"PACKED.PCX", content, true}}}));
  File archive = File::OpenRead(folder / "a.lod");
  const IndexEntry stored = testing::ReadEntry(archive, 0);
  const IndexEntry packed = testing::ReadEntry(archive, 1);
  const struct {
    const char* label;
    std::string bytes;
    bool runs;
  } rows[] = {
      {"the whole member", content, true},
      {"cut short by a kill", content.substr(0, 70001), true},
      {"cut short past the first piece", content.substr(0, PieceBytes + 1), true},
      {"empty", "", true},
      {"one byte more", content + "!", false},
      {"the same size, another last byte", content.substr(0, content.size() - 1) + "T", false},
      {"other bytes from the start", "the user's own", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    folder.Write("member", row.bytes);
    EXPECT_EQ(HoldsMemberBytes(archive, stored, folder / "member"), row.runs);
    EXPECT_EQ(HoldsMemberBytes(archive, packed, folder / "member"), row.runs);
  }
  EXPECT_FALSE(HoldsMemberBytes(archive, stored, folder / "nothing here"));
}

}  // namespace
}  // namespace lodrepack
