// Settling a killed run's changes by its journal alone. A kill is made exact here: the run's
// steps up to the moment of the kill are taken by the library itself (the survey, the journal,
// the setting aside), the unpacker's and the stages' files written as they would have been, and
// the journal left as a killed run leaves it. A settling stopped after any of its own steps and
// started again must end in the very folder one settling gives; records a run never writes, and
// journals that cannot be acted on, are refused with the folder untouched.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "base/fault.h"
#include "base/file_identity.h"
#include "run/folder_changes.h"
#include "run/folder_survey.h"
#include "run/repack_run.h"
#include "run/run_journal.h"
#include "testkit/archive_builder.h"
#include "testkit/expect_fault.h"
#include "testkit/platform.h"
#include "testkit/scripted_dialogue.h"
#include "testkit/test_folder.h"

namespace lodrepack {
namespace {

using testing::ArchiveTable;
using testing::BuildArchive;
using testing::FolderContents;
using testing::ScriptedDialogue;
using testing::TestFolder;

const ArchiveTable SmallArchive = {{
    {"TILES1.PCX", std::string(15000, 'a') + std::string(500, 'z'), true},
    {"B.PCX", std::string(4000, 'b'), true},
    {"sound.wav", std::string(20000, 's'), false},
    {"Font.FNT", std::string(7000, 'f'), true},
}};
const std::string NewArchive = "the new archive, as the run made it";

// The folder as the user had it: the archive, an older result, a file under a member's name
// (in another case) and one of their own.
void UsersFolder(const TestFolder& folder) {
  folder.Write("a.lod", BuildArchive(SmallArchive));
  folder.Write("lod.lod", "an older result");
  folder.Write("b.pcx", "the user's picture");
  folder.Write("readme.txt", "the user's own");
}

// Where a run was killed, and what became of the folder after.
enum class Temporary { None, Made, Placed, Removed, Replaced };
struct Kill {
  const char* label;
  bool packing;                  // the work files and the temporary archive were made
  bool placing;                  // the journal says the new archive was about to take its name
  Temporary temporary;           // what became of the temporary archive
  bool archive_renamed = false;  // the user renamed the archive before the next start
};

// Takes a run's steps up to the kill, then drops the journal as a killed run leaves it.
void KillRun(const TestFolder& folder, const Kill& kill) {
  const auto archive = folder / "a.lod";
  const Survey survey = SurveyFolder(archive, folder.path());
  RunJournal journal = RunJournal::Begin(folder.path(), archive,
                                         static_cast<std::uint32_t>(SmallArchive.members.size()),
                                         survey.index.file_size);
  SetAside(archive, survey, journal);
  journal.Unpacking();
  // The unpacker wrote three members, the third cut short by the kill.
  folder.Write("TILES1.PCX", SmallArchive.members[0].content);
  folder.Write("B.PCX", SmallArchive.members[1].content);
  folder.Write("sound.wav", SmallArchive.members[2].content.substr(0, 1000));
  if (kill.packing) {
    journal.Creates({CreatedNames.begin(), CreatedNames.end()});
    for (const char* name : WorkFiles) folder.Write(name, "a work list");
    folder.Write(TemporaryOutputName, NewArchive);
  }
  if (kill.placing)
    journal.Placing(*EntryIdentity(folder / TemporaryOutputName), NewArchive.size());
  switch (kill.temporary) {
    case Temporary::None:
    case Temporary::Made:
      break;
    case Temporary::Placed:
      std::filesystem::rename(folder / TemporaryOutputName, folder / OutputName);
      break;
    case Temporary::Removed:
      std::filesystem::remove(folder / TemporaryOutputName);
      break;
    case Temporary::Replaced:
      std::filesystem::remove(folder / TemporaryOutputName);
      folder.Write(TemporaryOutputName, "the user's, put there after the kill");
      break;
  }
  if (kill.archive_renamed) std::filesystem::rename(archive, folder / "renamed.lod");
}

struct Stop {};

// Settles the folder's journal; with `stop_at`, the settling is stopped at that step. True when
// it was stopped.
bool Settle(const TestFolder& folder, int stop_at = 0, Settled* settled = nullptr) {
  auto journal = RunJournal::Resume(folder.path());
  if (!journal) return false;
  int step = 0;
  try {
    const Settled done = SettleChanges(*journal, {.step = [&] {
      if (++step == stop_at) throw Stop{};
    }});
    if (settled != nullptr) *settled = done;
  } catch (const Stop&) {
    return true;
  }
  return false;
}

TEST(FolderChanges, ASettlingStoppedAtAnyStepAndRunAgainEndsTheSame) {
  const Kill kills[] = {
      {"while the unpacker works", false, false, Temporary::None},
      {"while packing", true, false, Temporary::Made},
      {"before the rename", true, true, Temporary::Made},
      {"after the rename", true, true, Temporary::Placed},
      {"before the rename, the leftover removed by the user", true, true, Temporary::Removed},
      {"before the rename, the leftover replaced by the user", true, true, Temporary::Replaced},
      {"while packing, the archive renamed", true, false, Temporary::Made, true},
  };
  for (const Kill& kill : kills) {
    SCOPED_TRACE(kill.label);
    TestFolder reference;
    UsersFolder(reference);
    auto expected = FolderContents(reference);
    KillRun(reference, kill);
    Settled settled;
    ASSERT_FALSE(Settle(reference, 0, &settled));
    if (kill.temporary == Temporary::Placed) {
      expected["lod.lod"] = NewArchive;  // the only change a completed run leaves
      EXPECT_EQ(settled.decision, Decision::Complete);
      EXPECT_TRUE(settled.Told().starts_with(
          "Упаковку архива «a.lod» прервали после того, как новый архив «lod.lod» встал на "
          "место; программа довершила её: файлов возвращено на место — 1, "))
          << settled.Told();
    } else if (kill.temporary == Temporary::Replaced) {
      expected[TemporaryOutputName] = "the user's, put there after the kill";
      EXPECT_EQ(settled.stays.size(), 1u);
    } else {
      EXPECT_TRUE(
          settled.Told().starts_with("Упаковку архива «a.lod» прервали; программа "
                                     "вернула папку в прежний вид: файлов возвращено "
                                     "на место — 1, "))
          << settled.Told();
    }
    if (kill.archive_renamed) {
      expected["renamed.lod"] = expected["a.lod"];
      expected.erase("a.lod");
    }
    EXPECT_EQ(FolderContents(reference), expected);

    bool stopped = true;
    for (int stop_at = 1; stopped; ++stop_at) {
      SCOPED_TRACE("stopped at step " + std::to_string(stop_at));
      TestFolder folder;
      UsersFolder(folder);
      KillRun(folder, kill);
      stopped = Settle(folder, stop_at);
      if (stopped) {
        ASSERT_TRUE(folder.Has(JournalName));
        Settle(folder, 1);  // and stopped again, at its first step
        EXPECT_FALSE(Settle(folder));
      }
      EXPECT_EQ(FolderContents(folder), expected);
    }
  }
}

// A journal whose records name what a run never writes, or that belongs to another folder or
// version, is not acted on: nothing is touched, and what stays set aside is told.
TEST(FolderChanges, AJournalThatCannotBeActedOnTouchesNothing) {
  const auto identity = [](const std::filesystem::path& path) {
    const auto found = EntryIdentity(path);
    return std::to_string(found->device) + ":" + std::to_string(found->file);
  };
  const struct {
    const char* label;
    std::string (*record)(const TestFolder& folder, decltype(identity)& id);
    const char* told;  // how the refusal begins
  } rows[] = {
      {"a file created under the source's name",
       [](const TestFolder&, decltype(identity)&) { return std::string("create a.lod\n"); },
       "Не удалось прочитать журнал прерванной упаковки «lodrepack.journal»: журнал повреждён "
       "(строка 4: это имя не рабочего файла программы)"},
      {"a save game created",
       [](const TestFolder&, decltype(identity)&) { return std::string("create save01.dat\n"); },
       "Не удалось прочитать журнал прерванной упаковки «lodrepack.journal»: журнал повреждён "
       "(строка 4: это имя не рабочего файла программы)"},
      {"the source set aside",
       [](const TestFolder& folder, decltype(identity)& id) {
         return "aside a.lod lodrepack.aside.1 " + id(folder / "lodrepack.aside.1") + "\n";
       },
       "Не удалось прочитать журнал прерванной упаковки «lodrepack.journal»: журнал повреждён "
       "(строка 4: отложенный файл не мог стоять на пути упаковки)"},
      {"a save game set aside under a name of the user's",
       [](const TestFolder& folder, decltype(identity)& id) {
         return "aside b.pcx save01.dat " + id(folder / "save01.dat") + "\n";
       },
       "Не удалось прочитать журнал прерванной упаковки «lodrepack.journal»: журнал повреждён "
       "(строка 4: файл отложен не под именем программы)"},
      {"a name out of the folder",
       [](const TestFolder&, decltype(identity)&) { return std::string("create ..%2Fa.lod\n"); },
       "Не удалось прочитать журнал прерванной упаковки «lodrepack.journal»: журнал повреждён "
       "(строка 4: имя файла не из этой папки)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    TestFolder folder;
    folder.Write("a.lod", BuildArchive(SmallArchive));
    folder.Write("save01.dat", "a save game");
    folder.Write("lodrepack.aside.1", "the user's b.pcx, set aside");
    folder.Write(JournalName, "lodrepack journal 2\nfolder " + identity(folder.path()) +
                                  "\narchive a.lod " + identity(folder / "a.lod") + " 4 " +
                                  std::to_string(folder.Read("a.lod").size()) + "\n" +
                                  row.record(folder, identity) + "unpack\nplace 1:1 5\n");
    const auto before = FolderContents(folder);
    ScriptedDialogue dialogue;
    const auto fault = testing::CaughtFault([&] { RecoverFolder(dialogue, folder.path()); });
    ASSERT_TRUE(fault);
    EXPECT_TRUE(std::string(fault->what()).starts_with(row.told)) << fault->what();
    EXPECT_TRUE(dialogue.calls.empty());
    EXPECT_EQ(FolderContents(folder), before);
  }
}

// A journal copied with the program from another folder, one of the earlier version, and one
// in a folder whose lock cannot be taken are told with what they set aside, and nothing is done.
TEST(FolderChanges, AForeignEarlierOrStuckJournalIsToldWithWhatItSetAside) {
  // What a run of this version sets aside (the file under a member's name; an older "lod.lod"
  // is replaced at the placing, never set aside), and what the earlier version's journal names.
  const std::string set_aside =
      "Отложенные файлы (1): «lodrepack.aside.1» — это «b.pcx»; если под ними ещё что-то стоит, "
      "верните им прежние имена сами";
  const std::string earlier_set_aside =
      "Отложенные файлы (2): «lodrepack.aside.1» — это «b.pcx»; «lodrepack.aside.2» — это "
      "«lod.lod»; если под ними ещё что-то стоит, верните им прежние имена сами";
  TestFolder elsewhere;
  UsersFolder(elsewhere);
  KillRun(elsewhere, {"while packing", true, false, Temporary::Made});
  const std::string journal = elsewhere.Read(JournalName);

  const struct {
    const char* label;
    std::string journal;
    bool lock_is_a_folder;
    const char* why;
  } rows[] = {
      {"copied from another folder", journal, false,
       "Не удалось вернуть папку в прежний вид после прерванной упаковки «lodrepack.journal»: "
       "журнал записан в другой папке и перенесён сюда; в этой папке он ничего не значит. "},
      {"of the earlier version",
       "lodrepack journal 1\narchive a.lod\naside b.pcx lodrepack.aside.1\n"
       "aside lod.lod lodrepack.aside.2\nunpack\n",
       false,
       "Не удалось вернуть папку в прежний вид после прерванной упаковки «lodrepack.journal»: "
       "журнал записан прежней версией программы, и эта не знает, как его довершить. "},
      {"in a folder whose lock is a folder", "", true, "Не удалось начать упаковку в папке «"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    TestFolder folder;
    if (row.lock_is_a_folder) {
      UsersFolder(folder);
      KillRun(folder, {"while packing", true, false, Temporary::Made});
      std::filesystem::create_directory(folder / LockName);
    } else {
      folder.Write("a.lod", BuildArchive(SmallArchive));
      folder.Write("lodrepack.aside.1", "the user's b.pcx");
      folder.Write("lodrepack.aside.2", "an older result");
      folder.Write("TILES1.PCX", SmallArchive.members[0].content);
      folder.Write(JournalName, row.journal);
    }
    const auto before = FolderContents(folder);
    ScriptedDialogue dialogue;
    const auto fault = testing::CaughtFault([&] { RecoverFolder(dialogue, folder.path()); });
    ASSERT_TRUE(fault);
    const std::string told = fault->what();
    EXPECT_TRUE(told.starts_with(row.why)) << told;
    if (row.lock_is_a_folder)
      EXPECT_TRUE(told.ends_with(". " + set_aside)) << told;
    else
      EXPECT_EQ(told, row.why + (row.journal == journal ? set_aside : earlier_set_aside));
    EXPECT_EQ(FolderContents(folder), before);
    std::filesystem::remove(folder / LockName);
  }
}

// What cannot be given back keeps its record and is named; a later start, once the way is free,
// gives it back. The message never says that the folder is as it was while something stays.
TEST(FolderChanges, WhatCannotBeGivenBackStaysOnRecordUntilItCan) {
  TestFolder folder;
  UsersFolder(folder);
  const auto expected = FolderContents(folder);
  KillRun(folder, {"while packing", true, false, Temporary::Made});
  folder.Write("b.pcx", "another file put under the name since");

  ScriptedDialogue first;
  EXPECT_FALSE(RecoverFolder(first, folder.path()));
  ASSERT_EQ(first.calls.size(), 1u);
  EXPECT_EQ(first.calls[0].text,
            "Упаковку архива «a.lod» прервали; программа вернула на место, что смогла: файлов "
            "возвращено на место — 0, файлов упаковки удалено — 9. Остались файлы (2): «b.pcx»: "
            "в нём не то, что распаковано из архива; «b.pcx» под именем «lodrepack.aside.1»: под "
            "его прежним именем теперь другой файл. Журнал "
            "«lodrepack.journal» оставлен: следующий запуск в этой папке попробует снова.");
  EXPECT_TRUE(folder.Has(JournalName));
  EXPECT_EQ(folder.Read("lodrepack.aside.1"), "the user's picture");

  // A run in the folder meanwhile refuses to start.
  ScriptedDialogue run;
  run.archive = folder / "a.lod";
  EXPECT_EQ(RepackRun(run), RunOutcome::Failed);
  EXPECT_TRUE(run.Error().ends_with("сначала верните на место то, о чём она сказала"))
      << run.Error();

  std::filesystem::remove(folder / "b.pcx");
  ScriptedDialogue second;
  EXPECT_TRUE(RecoverFolder(second, folder.path()));
  EXPECT_EQ(FolderContents(folder), expected);
}

// The archive is found by its identity when it was renamed; when it is gone, the unpacker's files
// stay, counted, with what to do, and the journal with them.
TEST(FolderChanges, AnArchiveGoneSinceTheKillIsSaidPlainly) {
  TestFolder folder;
  UsersFolder(folder);
  auto expected = FolderContents(folder);
  expected["back.lod"] = expected["a.lod"];
  expected.erase("a.lod");
  KillRun(folder, {"while the unpacker works", false, false, Temporary::None});
  std::filesystem::create_directory(folder / "elsewhere");
  std::filesystem::rename(folder / "a.lod", folder / "elsewhere" / "a.lod");
  ScriptedDialogue dialogue;
  EXPECT_FALSE(RecoverFolder(dialogue, folder.path()));
  ASSERT_EQ(dialogue.calls.size(), 1u);
  const std::string told = dialogue.calls[0].text;
  // Where the file system ignores case, the user's b.pcx waits for the unpacker's B.PCX to go.
  EXPECT_TRUE(
      told.starts_with("Упаковку архива «a.lod» прервали; программа вернула на место, "
                       "что смогла: файлов возвращено на место — "))
      << told;
  EXPECT_NE(told.find("до 4 файлов, распакованных из архива «a.lod»: архива нет в папке ни под "
                      "этим именем, ни под другим, и не понять, какие файлы — его. Верните архив в "
                      "папку и запустите программу снова, и она удалит их; или удалите журнал "
                      "«lodrepack.journal», и они останутся"),
            std::string::npos)
      << told;
  EXPECT_TRUE(
      told.ends_with(" Журнал «lodrepack.journal» оставлен: следующий запуск в этой "
                     "папке попробует снова."))
      << told;
  EXPECT_EQ(folder.Read("lod.lod"), "an older result");

  // Put back under another name, it is found, and its files go.
  std::filesystem::rename(folder / "elsewhere" / "a.lod", folder / "back.lod");
  std::filesystem::remove(folder / "elsewhere");
  ScriptedDialogue again;
  EXPECT_TRUE(RecoverFolder(again, folder.path())) << ::testing::PrintToString(again.calls);
  EXPECT_EQ(FolderContents(folder), expected);
}

// A run killed while it began its journal had changed nothing: the journal, cut off in its first
// lines, goes without a word.
TEST(FolderChanges, AJournalCutOffBeforeItsFirstRecordsGoesSilently) {
  for (const char* text : {"", "lodrepack jou", "lodrepack journal 2\n",
                           "lodrepack journal 2\nfolder 2049:1\narchive a.l"}) {
    SCOPED_TRACE(text);
    TestFolder folder;
    UsersFolder(folder);
    const auto before = FolderContents(folder);
    folder.Write(JournalName, text);
    ScriptedDialogue dialogue;
    EXPECT_TRUE(RecoverFolder(dialogue, folder.path()));
    EXPECT_TRUE(dialogue.calls.empty());
    EXPECT_EQ(FolderContents(folder), before);
  }
}

// The temporary archive removed while the run works: the run fails at the rename, gives back every
// file it set aside, the older "lod.lod" included, and never says that the new archive stands.
TEST(FolderChanges, ATemporaryArchiveRemovedDuringTheRunIsUndone) {
  if (testing::OnWindows()) GTEST_SKIP() << "Windows removes no file that the run holds open";
  TestFolder folder;
  UsersFolder(folder);
  const auto before = FolderContents(folder);
  ScriptedDialogue dialogue;
  dialogue.archive = folder / "a.lod";
  int shown = 0;
  dialogue.on_title["3 Этап"] = [&] {
    if (++shown == 2) std::filesystem::remove(folder / TemporaryOutputName);
  };
  EXPECT_EQ(RepackRun(dialogue), RunOutcome::Failed);
  EXPECT_EQ(dialogue.Error(),
            "Не удалось заменить файл «lod.lod»: под именем «lod.lod.partial» теперь другой "
            "файл, не новый архив");
  EXPECT_EQ(FolderContents(folder), before);
}

}  // namespace
}  // namespace lodrepack
