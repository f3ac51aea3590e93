// Settling a killed run's changes by its journal alone, the kill made exact (killed_run.h). A
// settling stopped after any of its own steps and started again must end in the very folder one
// settling gives; records a run never writes, and journals that cannot be acted on, are refused
// with the folder untouched.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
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

#include "killed_run.h"

namespace lodrepack {
namespace {

using testing::BuildArchive;
using testing::FolderContents;
using testing::Kill;
using testing::KillRun;
using testing::NewArchive;
using testing::ReplaceFile;
using testing::ScriptedDialogue;
using testing::SmallArchive;
using testing::Temporary;
using testing::TestFolder;
using testing::UsersFolder;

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

// What the user did in the folder between the kill and the next start: a file of the run's is
// taken away only while its name holds that very file, a file set aside is given back only while
// its aside name holds that very file (a new file under a number used again is not it), and
// whatever the settling cannot do is told in full, never as the folder put back as it was.
TEST(FolderChanges, WhatTheUserDidSinceTheKillIsRespected) {
  const auto nothing = [](const TestFolder&) {};
  const struct {
    const char* label;
    Kill kill;
    std::function<void(const TestFolder&)> since;
    std::map<std::string, std::string> changed;  // the user's folder, these files changed
    const char* told;                            // in the message; "" when it is put back
  } rows[] = {
      {"a file of the user's put under a work name",
       {"", true, false, Temporary::Made},
       [](const TestFolder& folder) { ReplaceFile(folder, SizeList, "the user's own list"); },
       {{SizeList, "the user's own list"}},
       "«rs»: под этим именем теперь другой файл, не тот, что создала программа; она его не "
       "тронула"},
      {"a work file made, the kill before its record",
       {"", true, false, Temporary::Made, false, false, PackedSizeList},
       nothing,
       {{PackedSizeList, "a work list"}},
       "«s»: программу прервали, когда она создавала файл под этим именем, и не понять, её ли "
       "этот файл; она его не тронула"},
      {"the file set aside deleted",
       {"", true, false, Temporary::Made},
       [](const TestFolder& folder) { std::filesystem::remove(folder / "lodrepack.aside.1"); },
       {{"b.pcx", ""}},
       "«b.pcx» (отложенный под именем «lodrepack.aside.1») из папки пропал"},
      {"the file set aside renamed",
       {"", true, false, Temporary::Made},
       [](const TestFolder& folder) {
         std::filesystem::rename(folder / "lodrepack.aside.1", folder / "kept.pcx");
       },
       {{"b.pcx", ""}, {"kept.pcx", "the user's picture"}},
       "«b.pcx» (отложенный под именем «lodrepack.aside.1») теперь стоит под именем «kept.pcx»; "
       "верните ему имя сами"},
      {"a new file under the aside name",
       {"", true, false, Temporary::Made},
       [](const TestFolder& folder) {
         ReplaceFile(folder, "lodrepack.aside.1", "a new file of the user's");
       },
       {{"b.pcx", ""}, {"lodrepack.aside.1", "a new file of the user's"}},
       "«b.pcx» под именем «lodrepack.aside.1»: под этим именем теперь другой файл, не тот, что "
       "программа отложила"},
      {"the file set aside under both names, a rename stopped halfway",
       {"", true, false, Temporary::Made},
       [](const TestFolder& folder) {
         std::filesystem::remove(folder / "B.PCX");  // the unpacker's, where case tells apart
         std::filesystem::create_hard_link(folder / "lodrepack.aside.1", folder / "b.pcx");
       },
       {},
       ""},
      {"the archive given through a link",
       {"", true, false, Temporary::Made, false, true},
       nothing,
       {{"real/a.lod", "the archive"}},
       ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    if (row.kill.archive_linked && testing::OnWindows()) continue;  // links want a privilege there
    TestFolder folder;
    UsersFolder(folder);
    auto expected = FolderContents(folder);
    KillRun(folder, row.kill);
    row.since(folder);
    ScriptedDialogue dialogue;
    EXPECT_TRUE(RecoverFolder(dialogue, folder.path()));
    EXPECT_FALSE(folder.Has(JournalName));
    ASSERT_EQ(dialogue.calls.size(), 1u);
    const std::string told = dialogue.calls[0].text;
    if (*row.told == '\0')
      EXPECT_NE(told.find("вернула папку в прежний вид"), std::string::npos) << told;
    else
      EXPECT_NE(told.find(row.told), std::string::npos) << told;
    auto now = FolderContents(folder);
    for (const auto& [name, content] : row.changed) {
      if (content.empty()) {
        EXPECT_FALSE(now.contains(name)) << name;
        expected.erase(name);
      } else if (name == "real/a.lod") {
        EXPECT_EQ(folder.Read(name), expected["a.lod"]);
        EXPECT_EQ(std::filesystem::read_symlink(folder / "a.lod"), "real/a.lod");
        now.erase("a.lod");
        expected.erase("a.lod");
      } else {
        expected[name] = content;
      }
    }
    now.erase("real");
    EXPECT_EQ(now, expected);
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

// A journal copied with the program from another folder and one in a folder whose lock cannot be
// taken are told with what they set aside, and nothing is done.
TEST(FolderChanges, AForeignOrStuckJournalIsToldWithWhatItSetAside) {
  // What a run of this version sets aside (the file under a member's name; an older "lod.lod"
  // is replaced at the placing, never set aside), and what the earlier version's journal names.
  const std::string set_aside =
      "Отложенные файлы (1): «lodrepack.aside.1» — это «b.pcx»; если под ними ещё что-то стоит, "
      "верните им прежние имена сами";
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
       "журнал записан не для этой папки: его перенесли сюда из другой папки, или его записала "
       "сборка программы для другой системы, которая видит эту папку иначе. "},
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
      EXPECT_TRUE(
          told.ends_with("Журнал действует только в этой папке: не копируйте её, а дайте "
                         "программе писать здесь, и она вернёт всё на место. " +
                         set_aside))
          << told;
    else
      EXPECT_EQ(told, row.why + set_aside);
    EXPECT_EQ(FolderContents(folder), before);
    std::filesystem::remove(folder / LockName);
  }
}

// What cannot be given back is named, with what to do, and the journal goes: the folder is not
// refused to later runs for a file the program cannot act on. The message never says that the
// folder is as it was while something stays.
TEST(FolderChanges, WhatCannotBeGivenBackIsToldAndTheFolderFreed) {
  TestFolder folder;
  UsersFolder(folder);
  KillRun(folder, {"while packing", true, false, Temporary::Made});
  // Another file put under the name since (the unpacker's, which only differs in case where the
  // file system tells case apart, goes first).
  std::filesystem::remove(folder / "B.PCX");
  folder.Write("b.pcx", "another file put under the name since");

  ScriptedDialogue first;
  EXPECT_TRUE(RecoverFolder(first, folder.path()));
  ASSERT_EQ(first.calls.size(), 1u);
  EXPECT_EQ(first.calls[0].text,
            "Упаковку архива «a.lod» прервали; программа вернула на место, что смогла: файлов "
            "возвращено на место — 0, файлов упаковки удалено — 8. Остались файлы (2): «b.pcx»: "
            "в нём не то, что распаковано из архива; «b.pcx» под именем «lodrepack.aside.1»: под "
            "его прежним именем теперь другой файл; верните ему имя сами.");
  EXPECT_FALSE(folder.Has(JournalName));
  EXPECT_EQ(folder.Read("lodrepack.aside.1"), "the user's picture");
  EXPECT_EQ(folder.Read("b.pcx"), "another file put under the name since");

  // A run in the folder meanwhile goes ahead, and leaves both files as they are.
  ScriptedDialogue run;
  run.archive = folder / "a.lod";
  EXPECT_EQ(RepackRun(run), RunOutcome::Finished) << run.Error();
  EXPECT_EQ(folder.Read("lodrepack.aside.1"), "the user's picture");
  EXPECT_EQ(folder.Read("b.pcx"), "another file put under the name since");
}

// The archive is found by its identity when it was renamed, and a copy of it put back in its
// place serves as well; when it is gone, the unpacker's files stay, counted, and the folder is
// freed.
TEST(FolderChanges, AnArchiveGoneSinceTheKillIsSaidPlainly) {
  for (const char* row : {"renamed", "a copy in its place", "gone"}) {
    SCOPED_TRACE(row);
    const std::string kind = row;
    TestFolder folder;
    UsersFolder(folder);
    auto expected = FolderContents(folder);
    KillRun(folder, {"while the unpacker works", false, false, Temporary::None});
    if (kind == "renamed") {
      std::filesystem::rename(folder / "a.lod", folder / "back.lod");
      expected["back.lod"] = expected["a.lod"];
      expected.erase("a.lod");
    } else if (kind == "a copy in its place") {
      const std::string bytes = folder.Read("a.lod");
      std::filesystem::remove(folder / "a.lod");
      folder.Write("a.lod", bytes);
    } else {
      std::filesystem::create_directory(folder / "elsewhere");
      std::filesystem::rename(folder / "a.lod", folder / "elsewhere" / "a.lod");
    }
    ScriptedDialogue dialogue;
    EXPECT_TRUE(RecoverFolder(dialogue, folder.path()));
    EXPECT_FALSE(folder.Has(JournalName));
    if (kind != "gone") {
      EXPECT_EQ(FolderContents(folder), expected) << ::testing::PrintToString(dialogue.calls);
      continue;
    }
    ASSERT_EQ(dialogue.calls.size(), 1u);
    const std::string told = dialogue.calls[0].text;
    EXPECT_NE(told.find("до 4 файлов под именами элементов архива «a.lod», распакованных, пока "
                        "шла упаковка: архива нет в папке ни под этим именем, ни под другим, и не "
                        "понять, какие из этих файлов — распакованные"),
              std::string::npos)
        << told;
    EXPECT_EQ(told.find("прежний вид"), std::string::npos) << told;
    EXPECT_EQ(folder.Read("lod.lod"), "an older result");
  }
}

// Killed after the placing, the folder then put right by hand as the README says (the source moved
// into a backup folder, the new archive renamed as the source): the next start needs no archive,
// since the packing had removed the unpacker's files, and frees the folder.
TEST(FolderChanges, AKillAfterThePlacingAndTheReadmesRenameLeaveNoBlockedFolder) {
  TestFolder folder;
  UsersFolder(folder);
  auto expected = FolderContents(folder);
  KillRun(folder, {"after the rename", true, true, Temporary::Placed});
  for (const char* member : {"TILES1.PCX", "B.PCX", "sound.wav"})
    std::filesystem::remove(folder / member);  // as the packing removed them
  {
    std::ofstream journal(folder / JournalName, std::ios::app | std::ios::binary);
    journal << "packed\n";
  }
  std::filesystem::create_directory(folder / "backup");
  std::filesystem::rename(folder / "a.lod", folder / "backup" / "a.lod");
  std::filesystem::rename(folder / OutputName, folder / "a.lod");
  ScriptedDialogue dialogue;
  EXPECT_TRUE(RecoverFolder(dialogue, folder.path())) << ::testing::PrintToString(dialogue.calls);
  EXPECT_FALSE(folder.Has(JournalName));
  expected["a.lod"] = NewArchive;
  expected["backup"] = "<folder>";
  expected.erase(OutputName);
  EXPECT_EQ(FolderContents(folder), expected);
  for (const auto& call : dialogue.calls) EXPECT_EQ(call.text.find("до "), std::string::npos);
}

// A run started on the archive's old name after a kill, the archive renamed since, settles the
// journal before it is refused, and says so.
TEST(FolderChanges, ARunOnTheArchivesOldNameSettlesTheJournalFirst) {
  TestFolder folder;
  UsersFolder(folder);
  auto expected = FolderContents(folder);
  expected["renamed.lod"] = expected["a.lod"];
  expected.erase("a.lod");
  KillRun(folder, {"while packing", true, false, Temporary::Made, true});
  ScriptedDialogue run;
  run.archive = folder / "a.lod";
  EXPECT_EQ(RepackRun(run), RunOutcome::Failed);
  ASSERT_GE(run.calls.size(), 2u);
  EXPECT_NE(run.calls[run.calls.size() - 2].text.find("вернула папку в прежний вид"),
            std::string::npos)
      << ::testing::PrintToString(run.calls);
  EXPECT_TRUE(run.Error().ends_with("a.lod»: такого файла нет")) << run.Error();
  EXPECT_EQ(FolderContents(folder), expected);
}

// A run killed while it began its journal had changed nothing: the journal, cut off in its first
// lines, goes without a word.
// A run that writes into another folder only reads the archive's; a killed run's journal there is
// settled first all the same, as a start in that folder would settle it.
TEST(FolderChanges, ARunIntoAnotherFolderSettlesAKilledRunBesideTheArchiveFirst) {
  TestFolder folder;
  UsersFolder(folder);
  const auto before = FolderContents(folder);
  KillRun(folder, {"while packing", true, false, Temporary::Made});
  TestFolder other;
  ScriptedDialogue run;
  run.archive = folder / "a.lod";
  EXPECT_EQ(RepackRun(run, {.members = MemberSource::SourceArchive, .output = other / "new.lod"}),
            RunOutcome::Finished)
      << run.Error();
  EXPECT_EQ(FolderContents(folder), before);
  EXPECT_EQ(other.Names(), std::vector<std::string>{"new.lod"});
  ASSERT_GE(run.calls.size(), 3u);  // the notice, the dialog, then what was given back
  EXPECT_EQ(run.calls[2].operation, "Warn");
  EXPECT_TRUE(run.calls[2].text.starts_with("Упаковку архива «a.lod» прервали"))
      << run.calls[2].text;
}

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
