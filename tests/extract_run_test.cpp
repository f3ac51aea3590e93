// The console's extract (run/extract_run.h) in process: every member or those named written as
// files, and every refusal made before anything is written; a run that fails or is stopped
// leaves the folder as it was, and a killed run's journal is settled by the next extract into the
// folder, which takes away only the files the journal records as made and still are.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "archive/memory_budget.h"
#include "base/file_identity.h"
#include "run/extract_journal.h"
#include "run/extract_run.h"
#include "run/folder_lock.h"
#include "run/own_names.h"
#include "run/repack_run.h"
#include "testkit/archive_builder.h"
#include "testkit/bad_names.h"
#include "testkit/child_process.h"
#include "testkit/expect_fault.h"
#include "testkit/scripted_dialogue.h"
#include "testkit/test_folder.h"

namespace lodrepack::extract_run_test {
namespace {

using testing::ArchiveTable;
using testing::BuildArchive;
using testing::FolderContents;
using testing::ScriptedDialogue;
using testing::TestFolder;

using Contents = std::map<std::string, std::string>;

// A compressed member too large to be held whole, so that it is inflated and written a piece at
// a time.
std::string LargeContent() {
  std::string content;
  for (std::size_t i = 0; content.size() < WholeMemberLimit + PieceBytes; ++i)
    content += "line " + std::to_string(i) + " of a long text\n";
  return content;
}

const ArchiveTable Members = {{
    {"MAP01.PCX", std::string(15000, 'm') + "end", true},
    {"Notes.TXT", "stored as it is", false},
    {"long.def", LargeContent(), true},
    {"empty.msk", "", false},
}};

// The archive in a folder of its own, and the folder extracted into beside it.
struct Scene {
  TestFolder folder;
  std::filesystem::path archive = folder / "a.lod";
  std::filesystem::path out = folder / "out";
  explicit Scene(const ArchiveTable& table = Members) {
    folder.Write("a.lod", BuildArchive(table));
  }
};

// What a folder holds, by name.
Contents Holds(const std::filesystem::path& folder) {
  Contents contents;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    contents[entry.path().filename().string()] = testing::ReadWholeFile(entry.path());
  return contents;
}

Contents MembersOf(const ArchiveTable& table) {
  Contents contents;
  for (const auto& member : table.members) contents[member.name] = member.content;
  return contents;
}

TEST(ExtractRun, WritesTheMembersAskedForNamedAsStored) {
  const struct {
    const char* label;
    std::vector<std::filesystem::path> named;
    Contents expected;
    bool folder_there;
  } cases[] = {
      {"every member, the folder made", {}, MembersOf(Members), false},
      {"every member, the folder there", {}, MembersOf(Members), true},
      {"named in another case",
       {"map01.pcx", "LONG.DEF"},
       {{"MAP01.PCX", Members.members[0].content}, {"long.def", Members.members[2].content}},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Scene setup;
    if (c.folder_there) std::filesystem::create_directory(setup.out);
    ScriptedDialogue dialogue;
    ExtractReport report;
    EXPECT_EQ(ExtractRun(dialogue, {setup.archive, setup.out, c.named}, &report),
              ExtractOutcome::Finished)
        << dialogue.Error();
    EXPECT_EQ(Holds(setup.out), c.expected);  // nor the lock, nor the journal
    EXPECT_EQ(report.files, c.expected.size());
    ASSERT_FALSE(dialogue.progress.empty());
    EXPECT_EQ(dialogue.progress.back().step, RunStep::Unpacking);
    EXPECT_EQ(dialogue.progress.back().done, report.bytes);
  }
}

// Each refusal names what it refuses, and nothing is written: a folder that was there holds what
// it held, and one that was not is not made.
TEST(ExtractRun, RefusesBeforeWritingAnything) {
  ArchiveTable damaged = Members;
  damaged.members.push_back({"BROKEN.TXT", "a stream spoilt", true});
  const struct {
    const char* label;
    ArchiveTable table;
    std::vector<std::filesystem::path> named;
    Contents in_folder;  // the folder is there only with files in it
    std::string error;
  } cases[] = {
      {"a name taken in another case",
       Members,
       {},
       {{"notes.txt", "the user's notes"}},
       "Не удалось распаковать элемент «Notes.TXT»: в папке уже есть файл «notes.txt»; "
       "распаковка не заменяет файлы"},
      {"a member the archive lacks",
       Members,
       {"MAP01.PCX", "Absent.TXT"},
       {},
       "Не удалось распаковать элемент «Absent.TXT»: в архиве «a.lod» нет такого элемента"},
      {"two names that are one file",
       {{{"TWIN.TXT", "one", false}, {"twin.txt", "two", false}}},
       {},
       {},
       "элемент 2 «twin.txt»: то же имя, что у элемента 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Scene setup(c.table);
    if (!c.in_folder.empty()) std::filesystem::create_directory(setup.out);
    for (const auto& [name, bytes] : c.in_folder) setup.folder.Write("out/" + name, bytes);
    ScriptedDialogue dialogue;
    EXPECT_EQ(ExtractRun(dialogue, {setup.archive, setup.out, c.named}), ExtractOutcome::Failed);
    EXPECT_NE(dialogue.Error().find(c.error), std::string::npos) << dialogue.Error();
    if (c.in_folder.empty())
      EXPECT_FALSE(std::filesystem::exists(setup.out));
    else
      EXPECT_EQ(Holds(setup.out), c.in_folder);
  }
}

// Another run at work in the folder (a repack, or an extract into it) is told in the extract's
// words, and nothing is written beside the other run's lock.
TEST(ExtractRun, AFolderWhereAnotherRunWorksIsRefused) {
  Scene setup;
  std::filesystem::create_directory(setup.out);
  std::optional<FolderLock> other(std::in_place, setup.out);
  ScriptedDialogue dialogue;
  EXPECT_EQ(ExtractRun(dialogue, {setup.archive, setup.out, {}}), ExtractOutcome::Failed);
  EXPECT_EQ(dialogue.Error(),
            "Не удалось распаковать архив в папку «out»: в этой папке уже работает другая "
            "упаковка или распаковка; дождитесь её конца");
  EXPECT_EQ(setup.folder.Names(), (std::vector<std::string>{"a.lod", "out"}));
  // The other run's lock alone, which Windows lets no one read while it is held.
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(setup.out))
    out.push_back(entry.path().filename().string());
  EXPECT_EQ(out, std::vector<std::string>{LockName});
}

TEST(ExtractRun, RefusesNamesNoFileMayHave) {
  for (const auto& bad : testing::BadNames()) {
    SCOPED_TRACE(bad.name);
    Scene setup({{{"FIRST.TXT", "first", false}, {bad.name, "hostile", false}}});
    ScriptedDialogue dialogue;
    EXPECT_EQ(ExtractRun(dialogue, {setup.archive, setup.out, {}}), ExtractOutcome::Failed);
    EXPECT_NE(dialogue.Error().find("элемент 2 "), std::string::npos) << dialogue.Error();
    EXPECT_NE(dialogue.Error().find(bad.problem), std::string::npos) << dialogue.Error();
    EXPECT_EQ(setup.folder.Names(), std::vector<std::string>{"a.lod"});
  }
}

// A stream found damaged once files are written, and a stop asked for half-way: the files made
// go, the folder made goes, a folder that was there holds what it held.
TEST(ExtractRun, AFailureOrAStopLeavesTheFolderAsItWas) {
  ArchiveTable damaged = Members;
  damaged.members.push_back({"BROKEN.TXT", "", false});
  damaged.members.push_back({"LAST.TXT", "after the broken one", false});
  const std::string archive = BuildArchive(damaged);
  // The broken member's entry claims 40 bytes packed from a stream that is none.
  std::string broken = archive;
  {
    TestFolder scratch;
    scratch.Write("a.lod", archive);
    File file = File::OpenUpdate(scratch / "a.lod");
    const IndexEntry entry = testing::ReadEntry(file, 4);
    testing::WriteEntry(file, 4, "BROKEN.TXT", entry.data_offset - 40, 100, 40);
    file.Close();
    broken = scratch.Read("a.lod");
  }
  struct StoppingDialogue : ScriptedDialogue {
    bool stop_half_way = false;
    void ShowProgress(const Progress& shown) override {
      ScriptedDialogue::ShowProgress(shown);
      if (stop_half_way && shown.done > 0) stop = true;
    }
  };
  for (const bool stopped : {false, true}) {
    for (const bool folder_there : {false, true}) {
      SCOPED_TRACE(std::string(stopped ? "stopped" : "a damaged stream") +
                   (folder_there ? ", the folder there" : ", the folder made"));
      TestFolder folder;
      folder.Write("a.lod", stopped ? archive : broken);
      const std::filesystem::path out = folder / "out";
      if (folder_there) {
        std::filesystem::create_directory(out);
        folder.Write("out/readme.txt", "the user's own");
      }
      const auto before = FolderContents(folder);
      StoppingDialogue dialogue;
      dialogue.stop_half_way = stopped;
      const ExtractOutcome outcome = ExtractRun(dialogue, {folder / "a.lod", out, {}});
      if (stopped) {
        EXPECT_EQ(outcome, ExtractOutcome::Stopped);
        EXPECT_TRUE(dialogue.calls.empty()) << dialogue.calls.front();
      } else {
        EXPECT_EQ(outcome, ExtractOutcome::Failed);
        EXPECT_TRUE(dialogue.Error().starts_with("Не удалось распаковать элемент «BROKEN.TXT»: "))
            << dialogue.Error();
      }
      EXPECT_EQ(FolderContents(folder), before);
    }
  }
}

// A killed run's journal, as it leaves it: the files it made, one the user has since put in place
// of one of them, and a name it only announced under which the user's file stands. The next
// extract into the folder takes away only what still is the run's, says so, and goes on.
TEST(ExtractRun, TheNextStartSettlesAKilledRunsJournal) {
  Scene setup;
  std::filesystem::create_directory(setup.out);
  {  // the killed run's handle on its journal is gone with it
    ExtractJournal journal = ExtractJournal::Begin(setup.out, false);
    journal.Announce({{"MAP01.PCX", 15003},
                      {"Notes.TXT", 15},
                      {"GONE.TXT", 20},
                      {"OTHER.TXT", 20},
                      {"USERS.TXT", 20}});
    for (const char* made : {"MAP01.PCX", "Notes.TXT", "GONE.TXT", "OTHER.TXT"}) {
      setup.folder.Write(std::string("out/") + made, "cut short");
      journal.Made(made, *IdentityOf(setup.out / made));
    }
    std::filesystem::remove(setup.out / "GONE.TXT");
    std::filesystem::remove(setup.out / "OTHER.TXT");
    setup.folder.Write("out/OTHER.TXT", "the user's, put there since");
    setup.folder.Write("out/USERS.TXT", "the user's, under a name only announced");
    journal.Sync();
  }
  const Contents users = {{"OTHER.TXT", "the user's, put there since"},
                          {"USERS.TXT", "the user's, under a name only announced"}};

  ScriptedDialogue dialogue;
  EXPECT_EQ(ExtractRun(dialogue, {setup.archive, setup.out, {"map01.pcx", "notes.txt"}}),
            ExtractOutcome::Finished)
      << dialogue.Error();
  ASSERT_FALSE(dialogue.calls.empty());
  EXPECT_EQ(dialogue.calls[0].operation, "Warn");
  EXPECT_EQ(dialogue.calls[0].text,
            "Распаковку в папку «out» прервали; программа убрала, что смогла: файлов распаковки "
            "удалено — 2. Остались файлы (1): «USERS.TXT»: распаковка собиралась создать этот "
            "файл, и не известно, её ли он.");
  Contents expected = users;
  expected["MAP01.PCX"] = Members.members[0].content;
  expected["Notes.TXT"] = Members.members[1].content;
  EXPECT_EQ(Holds(setup.out), expected);
}

// A front end's start in a folder settles a killed extract's journal there too.
TEST(ExtractRun, AFrontEndsStartSettlesAKilledExtract) {
  TestFolder folder;
  folder.Write("a.lod", BuildArchive(Members));
  {
    ExtractJournal journal = ExtractJournal::Begin(folder.path(), false, {{"Notes.TXT", 15}});
    folder.Write("Notes.TXT", "stored");
    journal.Made("Notes.TXT", *IdentityOf(folder / "Notes.TXT"));
  }
  ScriptedDialogue dialogue;
  EXPECT_TRUE(RecoverFolder(dialogue, folder.path()));
  ASSERT_EQ(dialogue.calls.size(), 1u);
  EXPECT_TRUE(dialogue.calls[0].text.ends_with("файлов распаковки удалено — 1."))
      << dialogue.calls[0].text;
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"a.lod"});
}

// A settling killed after it took a file away, and run again, takes away only what is still the
// run's: a file the user has since put under that name stays.
TEST(ExtractRun, ASettlingRunAgainLeavesWhatItTookAway) {
  TestFolder folder;
  {
    ExtractJournal journal = ExtractJournal::Begin(folder.path(), false);
    journal.Announce({{"A.TXT", 9}, {"B.TXT", 9}});
    for (const char* made : {"A.TXT", "B.TXT"}) {
      folder.Write(made, "the run's");
      journal.Made(made, *IdentityOf(folder / made));
    }
  }
  {
    auto journal = ExtractJournal::Resume(folder.path());
    ASSERT_TRUE(journal);
    struct Killed {};
    EXPECT_THROW(SettleExtract(*journal, {.step = [] { throw Killed(); }}), Killed);
  }
  // The name freed, its file's number may be given again: the user's file goes under it, larger
  // than the run's would be.
  const std::string first = folder.Has("A.TXT") ? "B.TXT" : "A.TXT";
  folder.Write(first, "the user's, larger");
  auto journal = ExtractJournal::Resume(folder.path());
  ASSERT_TRUE(journal);
  const ExtractSettled settled = SettleExtract(*journal);
  EXPECT_EQ(settled.taken_away, 1u);
  EXPECT_FALSE(settled.journal_kept);
  EXPECT_EQ(FolderContents(folder), (Contents{{first, "the user's, larger"}}));
}

// A journal the program cannot read is refused, and nothing in the folder is touched.
TEST(ExtractRun, ADamagedJournalIsRefusedTouchingNothing) {
  Scene setup;
  std::filesystem::create_directory(setup.out);
  setup.folder.Write("out/A.TXT", "a file");
  setup.folder.Write(std::string("out/") + ExtractJournalName,
                     std::string(ExtractJournalHeading) + "\nfolder 1:2\nmade A.TXT 1:3\n");
  const auto before = FolderContents(setup.folder);
  ScriptedDialogue dialogue;
  EXPECT_EQ(ExtractRun(dialogue, {setup.archive, setup.out, {}}), ExtractOutcome::Failed);
  EXPECT_NE(dialogue.Error().find("журнал повреждён (строка 3: создан файл, о котором не было "
                                  "записи)"),
            std::string::npos)
      << dialogue.Error();
  EXPECT_EQ(FolderContents(setup.folder), before);
}

TEST(ExtractJournalText, ReadsBackWhatItWrites) {
  ExtractJournalContents contents;
  contents.folder = FileIdentity{7, 42};
  contents.folder_made = true;
  contents.announced = {{"A B.TXT", 1}, {"100%.DEF", 2}, {"x.pcx", 0}};
  contents.made = {{"A B.TXT", {7, 43}}, {"100%.DEF", {7, 44}}};
  contents.gone = {"A B.TXT"};
  const std::string text = ExtractJournalText(contents);
  EXPECT_EQ(
      text,
      "lodrepack extract journal 1\nfolder 7:42 made\ncreate A%20B.TXT 1\ncreate 100%25.DEF 2\n"
      "create x.pcx 0\nmade A%20B.TXT 7:43\nmade 100%25.DEF 7:44\ngone A%20B.TXT\n");
  EXPECT_EQ(ParseExtractJournal(text), contents);
  // A last record cut off is passed over; a record no run writes is damage.
  std::size_t length = 0;
  EXPECT_EQ(ParseExtractJournal(text + "made x.p", &length), contents);
  EXPECT_EQ(length, text.size());
  for (const char* record : {"create a/b.txt 1\n", "create CON 1\n", "create y.pcx\n",
                             "made x.pcx 1\n", "gone x.pcx\n", "remove x.pcx\n"})
    EXPECT_NE(testing::FaultText([&] { ParseExtractJournal(text + record); }), "") << record;
}

// A kill of the run half-way, its files written as far as it came: the next extract into the
// folder takes them away, and writes every member.
TEST(ExtractRun, AKilledRunIsSettledByTheNextOne) {
  if (!testing::CanKillARunInAChild()) GTEST_SKIP() << "no child process to kill here";
  Scene setup;
  const bool killed = testing::RunAndKillInAChild([&] {
    struct KillingDialogue : ScriptedDialogue {
      void ShowProgress(const Progress& shown) override {
        if (shown.done > 0) testing::KillOwnProcessGroup();
      }
    } dialogue;
    ExtractRun(dialogue, {setup.archive, setup.out, {}});
  });
  ASSERT_TRUE(killed);
  ASSERT_TRUE(std::filesystem::exists(setup.out / ExtractJournalName));
  // The members' files the killed run made before its first progress: a batch of them.
  Contents left = Holds(setup.out);
  left.erase(ExtractJournalName);
  left.erase(LockName);
  ASSERT_FALSE(left.empty());
  ScriptedDialogue dialogue;
  EXPECT_EQ(ExtractRun(dialogue, {setup.archive, setup.out, {}}), ExtractOutcome::Finished)
      << dialogue.Error();
  ASSERT_FALSE(dialogue.calls.empty());
  EXPECT_TRUE(dialogue.calls[0].text.starts_with(
      "Распаковку в папку «out» прервали; программа вернула папку в прежний вид: файлов "
      "распаковки удалено — " +
      std::to_string(left.size()) + "."))
      << dialogue.calls[0].text;
  EXPECT_EQ(Holds(setup.out), MembersOf(Members));
}

}  // namespace
}  // namespace lodrepack::extract_run_test
