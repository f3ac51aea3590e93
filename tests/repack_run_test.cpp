#include "run/repack_run.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>

#include "archive/archive_layout.h"
#include "archive/archive_reader.h"
#include "archive/member_names.h"
#include "archive/memory_budget.h"
#include "archive/whole_inflate.h"
#include "archive/work_files.h"
#include "base/fault.h"
#include "base/file.h"
#include "base/plural.h"
#include "base/process.h"
#include "base/text.h"
#include "run/analysis_stage.h"
#include "run/folder_lock.h"
#include "run/progress_meter.h"
#include "testkit/archive_builder.h"
#include "testkit/bad_names.h"
#include "testkit/box_texts.h"
#include "testkit/child_process.h"
#include "testkit/expect_fault.h"
#include "testkit/platform.h"
#include "testkit/repacked_archive.h"
#include "testkit/scripted_dialogue.h"
#include "testkit/test_folder.h"

namespace lodrepack {
namespace {

using testing::ArchiveTable;
using testing::BuildArchive;
using testing::Call;
using testing::FinishedRun;
using testing::ReadWholeFile;
using testing::ScriptedDialogue;
using testing::TestFolder;

// A mix of what archives hold: stored and compressed members, upper and lower case, names of
// 12 characters, an empty member, members carried over as they are, extensions that occur
// twice or not at the end.
// What a folder holds: each name with its bytes, or "<folder>" (or "<lock>": on Windows a held
// lock file cannot be read).
std::map<std::string, std::string> Contents(const TestFolder& folder) {
  std::map<std::string, std::string> contents;
  for (const auto& name : folder.Names())
    contents[name] = std::filesystem::is_directory(folder / name) ? "<folder>"
                     : name == LockName                           ? "<lock>"
                                                                  : folder.Read(name);
  return contents;
}

const ArchiveTable Mixed = {{
    {"TILES1.PCX", std::string(5000, 'x') + "end", true},
    {"sound.wav", "RIFF....WAVEfmt not packed", false},
    {"abcdefgh.def", std::string(300, '\7'), false},
    {"EMPTY.TXT", "", false},
    {"ab.txt.bak", "carried over unchanged", true},
    {"a.pcx.pcx", "listed once", false},
    {"Font.FNT", std::string(70000, 'f'), true},
    {"x.pal", std::string(768, '\1'), false, 400000},  // data after the new data area's start
}};

// Checks the new archive entry by entry against the members it was made from.
void ExpectRepacked(const std::string& lod, const ArchiveTable& table) {
  EXPECT_EQ(testing::RepackedArchiveProblems(lod, table), std::vector<std::string>{});
}

TEST(RepackRun, RepacksAnArchiveAndLeavesOnlyTheNewArchive) {
  TestFolder folder;
  folder.Write("old sprites.lod", BuildArchive(Mixed));
  folder.Write("readme.txt", "the user's own file");
  ScriptedDialogue dialogue;
  dialogue.archive = folder / "old sprites.lod";

  EXPECT_EQ(RepackRun(dialogue), RunOutcome::Finished);
  EXPECT_EQ(dialogue.calls, FinishedRun("extract.dll -x \"old sprites.lod\""));
  ExpectRepacked(folder.Read("lod.lod"), Mixed);
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"lod.lod", "old sprites.lod", "readme.txt"}));
  EXPECT_EQ(folder.Read("old sprites.lod"), BuildArchive(Mixed));
}

TEST(RepackRun, ReplacesAnExistingNewArchiveWhole) {
  TestFolder folder;
  folder.Write("a.lod", BuildArchive(Mixed));
  folder.Write("lod.lod", std::string(DataAreaStart + 5000, 'o'));  // a longer older result
  ScriptedDialogue dialogue;
  dialogue.archive = folder / "a.lod";
  EXPECT_EQ(RepackRun(dialogue), RunOutcome::Finished);
  ExpectRepacked(folder.Read("lod.lod"), Mixed);
}

// Members too big to be held whole are unpacked, packed and checked a piece at a time, beside
// small ones in the same stretch of the archive, with one thread and with several: compressed
// here from a stored and from a compressed source member, carried as a long stream, copied as
// they are; the new archive is byte for byte what compressing each whole gives.
TEST(RepackRun, MembersTooBigToHoldWholeGoThroughInPieces) {
  std::string big(WholeMemberLimit + 4096, '\0');
  for (std::size_t i = 0; i < big.size(); ++i)
    big[i] = static_cast<char>("sprite"[i % 6] + i / 65536);
  std::string noise(WholeMemberLimit + PieceBytes / 2, '\0');
  std::mt19937 random(3);
  for (char& c : noise) c = static_cast<char>(random());
  const ArchiveTable table{{{"before.txt", "a few words"},
                            {"huge.def", big, true},
                            {"after.msk", std::string(3000, 'm'), true},
                            {"huge.bin", big, true},
                            {"stored.pcx", noise, false},
                            {"noise.wav", noise, true},
                            {"plain.wav", big, false},
                            {"last.txt", "the end"}}};
  for (unsigned threads : {1u, 2u}) {
    SCOPED_TRACE(threads);
    TestFolder folder;
    folder.Write("a.lod", BuildArchive(table));
    ScriptedDialogue dialogue;
    dialogue.archive = folder / "a.lod";
    RunOptions options;
    options.threads = threads;
    EXPECT_EQ(RepackRun(dialogue, options), RunOutcome::Finished) << dialogue.Error();
    ExpectRepacked(folder.Read("lod.lod"), table);
  }
}

TEST(RepackRun, AnArchiveWithNoEntriesGivesHeaderAndZeros) {
  TestFolder folder;
  folder.Write("empty.lod", BuildArchive({}));
  ScriptedDialogue dialogue;
  dialogue.archive = folder / "empty.lod";
  EXPECT_EQ(RepackRun(dialogue), RunOutcome::Finished);
  const std::string lod = folder.Read("lod.lod");
  EXPECT_EQ(lod.size(), DataAreaStart);
  EXPECT_EQ(lod.substr(0, HeaderSize), BuildArchive({}).substr(0, HeaderSize));
  EXPECT_EQ(lod.substr(HeaderSize), std::string(DataAreaStart - HeaderSize, '\0'));
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"empty.lod", "lod.lod"}));
}

TEST(RepackRun, NoOrCancelTouchesNothing) {
  TestFolder folder;
  folder.Write("a.lod", BuildArchive(Mixed));
  {
    ScriptedDialogue dialogue;
    dialogue.archive = folder / "a.lod";
    dialogue.answers = {Answer::No};
    EXPECT_EQ(RepackRun(dialogue), RunOutcome::Declined);
    EXPECT_EQ(dialogue.calls.size(), 1u);
  }
  {
    ScriptedDialogue dialogue;  // the dialog returns an empty name
    EXPECT_EQ(RepackRun(dialogue), RunOutcome::Cancelled);
    EXPECT_EQ(dialogue.calls.size(), 2u);
  }
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"a.lod"});
}

// Archives the run refuses before it starts anything: one "Ошибка" box, the folder as it was;
// handed to the run, before its notice.
TEST(RepackRun, RefusesBadArchivesBeforeTouchingAnything) {
  ArchiveTable too_many;
  too_many.members.resize(10001, {"", "", false});
  for (std::size_t i = 0; i < too_many.members.size(); ++i)
    too_many.members[i].name = "m" + std::to_string(i) + ".txt";
  const std::string mixed = BuildArchive(Mixed);
  struct Case {
    std::string file;
    std::string bytes;
    std::string error;
  } cases[] = {
      {"short.lod", mixed.substr(0, 50),
       "Не удалось проверить архив «short.lod»: это не LOD-архив или он повреждён: файл "
       "короче заголовка архива (50 из 92 байтов)"},
      {"cut.lod", mixed.substr(0, 100),
       "Не удалось проверить архив «cut.lod»: это не LOD-архив или он повреждён: файл короче "
       "своего оглавления из 8 записей (100 из 348 байтов)"},
      {"big.lod", BuildArchive(too_many),
       "Не удалось проверить архив «big.lod»: в оглавлении 10001 запись, а новый архив вмещает "
       "не больше 10000"},
      {"slash.lod", BuildArchive({{{"..\\x.txt", "x"}}}),
       "Не удалось проверить архив «slash.lod»: это не LOD-архив или он повреждён: элемент 1 "
       "«..\\x.txt»: в имени есть разделитель пути"},
      {"device.lod", BuildArchive({{{"a.txt", "a"}, {"aux.pcx", "x"}}}),
       "Не удалось проверить архив «device.lod»: это не LOD-архив или он повреждён: элемент 2 "
       "«aux.pcx»: имя устройства Windows"},
      {"twice.lod", BuildArchive({{{"Map.pcx", "a"}, {"MAP.PCX", "b"}}}),
       "Не удалось проверить архив «twice.lod»: это не LOD-архив или он повреждён: элемент 2 "
       "«MAP.PCX»: то же имя, что у элемента 1"},
      {"work.lod", BuildArchive({{{"RS", "clashes with a list"}}}),
       "Не удалось проверить архив «work.lod»: элемент 1 «RS» назван так же, как файл, который "
       "нужен для работы"},
      {"self.lod", BuildArchive({{{"self.lod", "the archive itself"}}}),
       "Не удалось проверить архив «self.lod»: элемент 1 «self.lod» назван так же, как файл, "
       "который нужен для работы"},
      {"LOD.LOD", mixed,
       "Не удалось проверить архив «LOD.LOD»: новый архив пишется под этим же именем; "
       "переименуйте исходный архив"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TestFolder folder;
    folder.Write(c.file, c.bytes);
    ScriptedDialogue dialogue;
    dialogue.archive = folder / c.file;
    EXPECT_EQ(RepackRun(dialogue), RunOutcome::Failed);
    EXPECT_EQ(dialogue.Error(), c.error);
    EXPECT_EQ(dialogue.calls.size(), 3u);  // notice, dialog, error: nothing started
    ScriptedDialogue given;
    EXPECT_EQ(RepackRun(given, {.archive = folder / c.file}), RunOutcome::Failed);
    EXPECT_EQ(given.calls, (std::vector<Call>{{"Warn", "Ошибка", c.error}}));
    EXPECT_EQ(folder.Names(), std::vector<std::string>{c.file});
    EXPECT_EQ(folder.Read(c.file), c.bytes);
  }
}

// An archive handed to a front end is looked at before the notice: a name with nothing under it,
// a folder and a file that is no LOD archive are each refused at once with one «Ошибка» box, in
// the words the run itself uses when the same name is chosen in its dialog, on every system.
TEST(GivenArchive, IsRefusedAtOnceInTheRunsOwnWords) {
  TestFolder folder;
  folder.Write("cut.lod", BuildArchive(Mixed).substr(0, 100));
  folder.Write("good.lod", BuildArchive(Mixed));
  std::filesystem::create_directory(folder / "folder.lod");
  const auto missing = [&](const std::filesystem::path& path) {
    return "Не удалось открыть архив «" + DisplayPath(path) + "»: такого файла нет";
  };
  const struct {
    std::filesystem::path archive;
    std::string error;
  } cases[] = {
      {folder / "missing.lod", missing(folder / "missing.lod")},
      {folder / "no" / "such.lod", missing(folder / "no" / "such.lod")},
      {folder / "folder.lod", "Не удалось открыть архив «" + DisplayPath(folder / "folder.lod") +
                                  "»: это папка, а не файл архива"},
      {folder / "cut.lod",
       "Не удалось проверить архив «cut.lod»: это не LOD-архив или он повреждён: файл короче "
       "своего оглавления из 8 записей (100 из 348 байтов)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive.string());
    EXPECT_EQ(testing::FaultText([&] { CheckGivenArchive(c.archive); }), c.error);
    ScriptedDialogue given;
    EXPECT_FALSE(GivenArchiveTaken(given, c.archive));
    EXPECT_EQ(given.calls, (std::vector<Call>{{"Warn", "Ошибка", c.error}}));
    ScriptedDialogue chosen;
    chosen.archive = c.archive;
    EXPECT_EQ(RepackRun(chosen), RunOutcome::Failed);
    EXPECT_EQ(chosen.Error(), c.error);
  }
  ScriptedDialogue dialogue;
  EXPECT_TRUE(GivenArchiveTaken(dialogue, folder / "good.lod"));
  EXPECT_EQ(dialogue.calls, std::vector<Call>{});
  EXPECT_EQ(CheckGivenArchive(folder / "good.lod").entries.size(), Mixed.members.size());
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"cut.lod", "folder.lod", "good.lod"}));
  // Reading a folder as a file says it is one, on Windows too, which refuses it as "access
  // denied".
  EXPECT_EQ(testing::FaultText([&] { File::OpenRead(folder / "folder.lod"); }),
            "Не удалось открыть файл «folder.lod»: " + SystemReason(EISDIR));
}

TEST(RepackRun, FilesInItsWayAreToldOfSetAsideAndGivenBack) {
  TestFolder folder;
  folder.Write("a.lod", BuildArchive(Mixed));
  folder.Write("Tiles1.pcx", "the user's own picture");  // given back as it is spelt
  folder.Write("x.pal", "and a palette");
  const auto before = Contents(folder);
  const Call notice{"Tell", "Внимание!",
                    "В папке архива уже есть файлы с именами его элементов или рабочих файлов "
                    "программы (2, первый — «Tiles1.pcx»). Пока идёт упаковка, программа отложит "
                    "их под другими именами, а затем вернёт на место."};
  for (const bool stop : {true, false}) {
    SCOPED_TRACE(stop ? "stopped" : "finished");
    ScriptedDialogue dialogue;
    dialogue.archive = folder / "a.lod";
    dialogue.on_title["3 Этап"] = [&dialogue, stop] { dialogue.stop = stop; };
    EXPECT_EQ(RepackRun(dialogue), stop ? RunOutcome::Stopped : RunOutcome::Finished)
        << dialogue.Error();
    ASSERT_GE(dialogue.calls.size(), 4u);
    EXPECT_EQ(dialogue.calls[2], notice);
    EXPECT_EQ(dialogue.calls[3].title, "1 Этап");
    auto expected = before;
    if (!stop) expected["lod.lod"] = folder.Read("lod.lod");
    EXPECT_EQ(Contents(folder), expected);
  }
  ExpectRepacked(folder.Read("lod.lod"), Mixed);
}

// An older "lod.lod" is the one file a run replaces, and only once the user has agreed; a run
// that does not finish gives it back.
TEST(RepackRun, AsksBeforeReplacingAnOlderResult) {
  TestFolder folder;
  folder.Write("a.lod", BuildArchive(Mixed));
  folder.Write("lod.lod", "an older result");
  const auto before = Contents(folder);
  const Call question{"AskYesNo", "Внимание!",
                      "В папке архива уже есть файл «lod.lod». Новый архив заменит его. "
                      "Продолжить?"};
  {
    ScriptedDialogue dialogue;
    dialogue.archive = folder / "a.lod";
    dialogue.answers = {Answer::Yes, Answer::No};
    EXPECT_EQ(RepackRun(dialogue), RunOutcome::Declined);
    EXPECT_EQ(dialogue.calls.back(), question);
    EXPECT_EQ(Contents(folder), before);
  }
  {
    ScriptedDialogue dialogue;
    dialogue.archive = folder / "a.lod";
    dialogue.on_title["3 Этап"] = [&dialogue] { dialogue.stop = true; };
    EXPECT_EQ(RepackRun(dialogue), RunOutcome::Stopped);
    EXPECT_EQ(dialogue.calls[2], question);
    EXPECT_EQ(Contents(folder), before);
  }
  ScriptedDialogue dialogue;
  dialogue.archive = folder / "a.lod";
  EXPECT_EQ(RepackRun(dialogue), RunOutcome::Finished) << dialogue.Error();
  ExpectRepacked(folder.Read("lod.lod"), Mixed);
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"a.lod", "lod.lod"}));
}

TEST(RepackRun, CompressionFailuresWarnAndLeaveNoArchive) {
  struct Case {
    int result;
    std::string text;
  } cases[] = {{Z_MEM_ERROR, "Insufficient memory"}, {Z_BUF_ERROR, "Buffer too small"}};
  for (const auto& c : cases) {
    TestFolder folder;
    folder.Write("a.lod", BuildArchive(Mixed));
    folder.Write("lod.lod", "an older result");
    ScriptedDialogue dialogue;
    dialogue.archive = folder / "a.lod";
    RunOptions options;
    options.compressor = [&c](std::uint8_t*, unsigned long*, const std::uint8_t*, unsigned long) {
      return c.result;
    };
    EXPECT_EQ(RepackRun(dialogue, options), RunOutcome::CompressionFailed);
    EXPECT_EQ(dialogue.calls.back(), (Call{"Warn", "Compression Error", c.text}));
    EXPECT_EQ(folder.Read("lod.lod"), "an older result");
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"a.lod", "lod.lod"}));
  }
}

// Obstacles that the run finds before it writes its first file: one "Ошибка" box right after
// the file dialog, or with the archive handed to the run before its notice, and the folder as it
// was.
TEST(RepackRun, FindsEveryObstacleBeforeWritingAnything) {
  std::string too_big = BuildArchive({{{"big.txt", "x", true}}});
  too_big[HeaderSize + 20] = '\0';  // the member's size: 2^31
  too_big[HeaderSize + 21] = '\0';
  too_big[HeaderSize + 22] = '\0';
  too_big[HeaderSize + 23] = '\x80';
  const auto files = [](std::vector<std::string> names) {
    return [names](const TestFolder& folder) {
      for (const auto& name : names) folder.Write(name, "the user's " + name);
    };
  };
  const auto subfolder = [](std::string name) {
    return [name](const TestFolder& folder) { std::filesystem::create_directory(folder / name); };
  };
  const auto hard_link = [](std::string name) {
    return [name](const TestFolder& folder) {
      std::filesystem::create_hard_link(folder / "a.lod", folder / name);
    };
  };
  const std::string refused = "Не удалось проверить архив «a.lod»: ";
  struct Row {
    std::string label;
    std::string archive;  // the bytes of "a.lod"
    std::function<void(const TestFolder&)> prepare;
    std::string error;
  };
  std::vector<Row> rows = {
      {"a member too big for the new archive", too_big, nullptr,
       refused + "элемент 1 «big.txt»: размер 2147483648 байтов больше 2147483647"},
      {"a folder under a work file's name", BuildArchive(Mixed), subfolder("s"),
       "Не удалось создать файл «s»: в папке под этим именем стоит папка"},
      {"a folder under the temporary archive's name", BuildArchive(Mixed),
       subfolder("lod.lod.partial"),
       "Не удалось создать файл «lod.lod.partial»: в папке под этим именем стоит папка"},
      {"a folder under a member's name, in another case", BuildArchive(Mixed),
       subfolder("tiles1.pcx"),
       refused + "элемент 1 «TILES1.PCX»: в папке под этим именем стоит папка"},
      {"a folder under the lock's name", BuildArchive(Mixed), subfolder(LockName),
       "Не удалось начать упаковку в папке «{folder}»: под именем lodrepack.lock в ней стоит "
       "папка"},
      {"the lock file that is the source archive", BuildArchive(Mixed), hard_link(LockName),
       refused + "это тот же файл, что «lodrepack.lock», рабочий файл программы; переименуйте "
                 "архив"},
      {"a member's file that is the source archive", BuildArchive({{{"b.txt", "b"}}}),
       hard_link("b.txt"),
       refused + "элемент 1 «b.txt» назван так же, как файл, который нужен "
                 "для работы"},
      {"lod.lod that is the source archive", BuildArchive(Mixed), hard_link("lod.lod"),
       refused + "«lod.lod» — это сам архив или программа; новый архив заменил бы его"},
  };
  // Every name no build may write as a file, after a good one (the lists drop leading spaces:
  // " a.txt" would be read back as a.txt).
  for (const auto& bad : testing::BadNames())
    rows.push_back({"name «" + bad.name + "»", BuildArchive({{{"a.txt", "a"}, {bad.name, "b"}}}),
                    files({"a.txt"}),
                    refused + "это не LOD-архив или он повреждён: элемент 2 «" +
                        DisplayMemberName(bad.name) + "»: " + bad.problem});
  if (!testing::OnWindows())  // no symbolic links to make there
    rows.push_back(
        {"lod.lod that is a link to the source", BuildArchive(Mixed),
         [](const TestFolder& folder) {
           std::filesystem::create_symlink("a.lod", folder / "lod.lod");
         },
         refused + "«lod.lod» — это сам архив или программа; новый архив заменил бы его"});
  for (auto& row : rows) {
    SCOPED_TRACE(row.label);
    TestFolder folder;
    folder.Write("a.lod", row.archive);
    if (row.prepare) row.prepare(folder);
    if (auto at = row.error.find("{folder}"); at != std::string::npos)
      row.error.replace(at, 8, folder.path().filename().string());
    const auto before = Contents(folder);
    ScriptedDialogue dialogue;
    dialogue.archive = folder / "a.lod";
    EXPECT_EQ(RepackRun(dialogue), RunOutcome::Failed);
    EXPECT_EQ(dialogue.Error(), row.error);
    EXPECT_EQ(dialogue.calls.size(), 3u) << "the run went on past its checks";
    ScriptedDialogue given;
    EXPECT_EQ(RepackRun(given, {.archive = folder / "a.lod"}), RunOutcome::Failed);
    EXPECT_EQ(given.calls, (std::vector<Call>{{"Warn", "Ошибка", row.error}}));
    EXPECT_EQ(Contents(folder), before);
  }
}

// An archive under one of the run's own names would be taken for the run's file, locked, set
// aside or removed: it is refused before the folder is locked, in any case.
TEST(RepackRun, AnArchiveNamedLikeTheRunsOwnFilesIsRefused) {
  for (const char* name : {"lodrepack.lock", "LODREPACK.LOCK", "lodrepack.journal",
                           "lodrepack.aside.1", "lod.lod.partial", "name.$$$"}) {
    SCOPED_TRACE(name);
    TestFolder folder;
    folder.Write(name, BuildArchive(Mixed));
    ScriptedDialogue dialogue;
    dialogue.archive = folder / name;
    EXPECT_EQ(RepackRun(dialogue), RunOutcome::Failed);
    EXPECT_EQ(dialogue.Error(), std::string("Не удалось проверить архив «") + name +
                                    "»: под этим именем программа держит свой рабочий файл; "
                                    "переименуйте архив");
    EXPECT_EQ(dialogue.calls.size(), 3u);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{name});
    EXPECT_EQ(folder.Read(name), BuildArchive(Mixed));
  }
}

// Where the file system tells case apart, every file that stands for a member in any case is
// told of and set aside: each is given back when the run stops and when it finishes.
TEST(RepackRun, EveryCaseOfAMembersNameIsAskedAboutAndGivenBack) {
  TestFolder folder;
  folder.Write("FONT.FNT", "the user's, in capitals");
  folder.Write("font.fnt", "the user's, small");
  if (!folder.Has("FONT.FNT") || folder.Read("FONT.FNT") == folder.Read("font.fnt"))
    GTEST_SKIP() << "this file system takes both names for one file";
  folder.Write("a.lod", BuildArchive(Mixed));
  const auto before = Contents(folder);
  for (const bool stop : {true, false}) {
    SCOPED_TRACE(stop ? "stopped" : "finished");
    ScriptedDialogue dialogue;
    dialogue.archive = folder / "a.lod";
    dialogue.on_title["3 Этап"] = [&dialogue, stop] { dialogue.stop = stop; };
    EXPECT_EQ(RepackRun(dialogue), stop ? RunOutcome::Stopped : RunOutcome::Finished)
        << dialogue.Error();
    ASSERT_GE(dialogue.calls.size(), 3u);
    EXPECT_TRUE(dialogue.calls[2].text.starts_with(
        "В папке архива уже есть файлы с именами его элементов или рабочих файлов программы (2, "))
        << dialogue.calls[2].text;
    auto expected = before;
    if (!stop) {
      ExpectRepacked(folder.Read("lod.lod"), Mixed);
      expected["lod.lod"] = folder.Read("lod.lod");
    }
    EXPECT_EQ(Contents(folder), expected);
  }
}

// What the run could not do in its folder is found before it asks anything about an archive handed
// to it, and the refusal names what it could not do: on Windows a read-only "lod.lod", or a file
// in its way that another program holds; elsewhere, tried as a user that is not root, a file of
// another user in a folder with the sticky bit (as a shared folder has) under a member's name, a
// work file's or "lod.lod", and a folder that user may not write to, with a killed run's lock file
// left there too. One «Ошибка» box, and the folder as it was.
TEST(RepackRun, WhatItCouldNotDoInTheFolderIsRefusedBeforeAnyQuestion) {
  const std::string sticky =
      "файл принадлежит другому пользователю, а папка не даёт трогать чужие файлы (бит sticky)";
  const std::string held = "файл занят другой программой; закройте её и попробуйте снова";
  struct Row {
    const char* label;
    std::string file;  // a file of the user's, or of another user, under this name, if any
    std::filesystem::perms folder_mode;  // elsewhere than on Windows
    std::string error;                   // "{folder}" stands for the folder's whole path
  };
  const std::filesystem::perms shared{01777}, closed{0755};
  std::vector<Row> rows;
  if (testing::OnWindows()) {
    rows = {{"a read-only lod.lod",
             "lod.lod",
             {},
             "Не удалось заменить файл «lod.lod»: файл только для чтения; снимите этот атрибут в "
             "его свойствах"},
            {"a lod.lod held", "lod.lod", {}, "Не удалось заменить файл «lod.lod»: " + held},
            {"a member's file held",
             "TILES1.PCX",
             {},
             "Не удалось отложить файл «TILES1.PCX»: " + held},
            {"a work file held", "rs", {}, "Не удалось отложить файл «rs»: " + held}};
  } else {
    const std::string cannot_write =
        "Не удалось начать упаковку в папке «{folder}»: нет права писать в эту папку; попросите "
        "право записи в неё у её владельца или скопируйте папку игры туда, где писать можно, "
        "например в свою домашнюю папку";
    rows = {{"another user's lod.lod", "lod.lod", shared,
             "Не удалось заменить файл «lod.lod»: " + sticky},
            {"another user's file under a member's name", "TILES1.PCX", shared,
             "Не удалось отложить файл «TILES1.PCX»: " + sticky},
            {"another user's file under a work file's name", "rs", shared,
             "Не удалось отложить файл «rs»: " + sticky},
            {"a folder that may not be written to", "", closed, cannot_write},
            {"a folder that may not be written to, a killed run's lock left there", LockName,
             closed, cannot_write}};
    if (!testing::CanRunAsAnotherUser()) GTEST_SKIP() << "only root can try it as another user";
  }
  for (auto& row : rows) {
    SCOPED_TRACE(row.label);
    TestFolder folder;
    const std::string source = BuildArchive(Mixed);
    folder.Write("a.lod", source);
    if (!row.file.empty())
      folder.Write(row.file, row.file == LockName ? "" : "the file of another user");
    if (auto at = row.error.find("{folder}"); at != std::string::npos)
      row.error.replace(at, 8, folder.path().string());
    const auto before = Contents(folder);
    // Runs the refusal in this process or another: 0 when it is as expected.
    const auto run = [&] {
      ScriptedDialogue dialogue;
      const RunOutcome outcome = RepackRun(dialogue, {.archive = folder / "a.lod"});
      if (outcome == RunOutcome::Failed &&
          dialogue.calls == std::vector<Call>{{"Warn", "Ошибка", row.error}})
        return 0;
      for (const Call& call : dialogue.calls) std::fprintf(stderr, "%s\n", call.text.c_str());
      return 1;
    };
    if (testing::OnWindows()) {
      std::optional<testing::HeldFile> holder;
      if (row.error.find(held) != std::string::npos)
        holder.emplace(folder / row.file, testing::Sharing::Read);
      else
        std::filesystem::permissions(folder / row.file, std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::remove);
      EXPECT_EQ(run(), 0);
      holder.reset();
      std::filesystem::permissions(folder / row.file, std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::add);
    } else {
      // The other user must reach the folder and the unpacker: a private temporary folder
      // (TMPDIR made by mktemp -d) or build tree keeps it out.
      for (const auto& reached : {folder.path(), OwnFolder()})
        for (auto above = reached.parent_path(); above != above.root_path();
             above = above.parent_path())
          if ((std::filesystem::status(above).permissions() &
               std::filesystem::perms::others_exec) == std::filesystem::perms::none)
            GTEST_SKIP() << "another user cannot reach " << reached;
      if (row.file == LockName)  // a lock file anyone may open, as umask 0 leaves it
        std::filesystem::permissions(folder / row.file, std::filesystem::perms(0666));
      std::filesystem::permissions(folder.path(), row.folder_mode);
      EXPECT_EQ(testing::RunAsAnotherUser(run), 0);
    }
    EXPECT_EQ(Contents(folder), before);
  }
}

// An archive reached through a link to "lod.lod" would be replaced by its own repacking.
TEST(RepackRun, RefusesASourceThatIsALinkToTheNewArchive) {
  if (testing::OnWindows()) GTEST_SKIP() << "not on Windows: no symbolic links to make there";
  TestFolder folder;
  folder.Write("lod.lod", BuildArchive(Mixed));
  std::filesystem::create_symlink("lod.lod", folder / "game.lod");
  const auto before = Contents(folder);
  ScriptedDialogue dialogue;
  dialogue.archive = folder / "game.lod";
  EXPECT_EQ(RepackRun(dialogue), RunOutcome::Failed);
  EXPECT_EQ(dialogue.Error(),
            "Не удалось проверить архив «game.lod»: «lod.lod» — это сам архив или программа; "
            "новый архив заменил бы его");
  EXPECT_EQ(Contents(folder), before);
}

TEST(RepackRun, ASecondRunInTheFolderIsRefusedAndTouchesNothing) {
  TestFolder folder;
  folder.Write("a.lod", BuildArchive(Mixed));
  std::optional<FolderLock> first(std::in_place, folder.path());
  const auto before = Contents(folder);
  ScriptedDialogue dialogue;
  dialogue.archive = folder / "a.lod";
  EXPECT_EQ(RepackRun(dialogue), RunOutcome::Failed);
  EXPECT_EQ(dialogue.Error(), "Не удалось начать упаковку в папке «" +
                                  folder.path().filename().string() +
                                  "»: в этой папке уже работает другая упаковка; дождитесь её "
                                  "конца");
  EXPECT_EQ(Contents(folder), before);
  first.reset();
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"a.lod"});

  ScriptedDialogue again;
  again.archive = folder / "a.lod";
  EXPECT_EQ(RepackRun(again), RunOutcome::Finished) << again.Error();
}

// Files of the user's under the run's own names are set aside and given back like members' files;
// a killed run's empty lock file goes silently.
TEST(RepackRun, FilesUnderTheRunsOwnNamesAreGivenBack) {
  TestFolder folder;
  folder.Write("a.lod", BuildArchive(Mixed));
  folder.Write("rs", "the user's rs");
  folder.Write("lod.lod.partial", "the user's, under the temporary name");
  folder.Write(LockName, "");
  auto expected = Contents(folder);
  expected.erase(LockName);
  ScriptedDialogue dialogue;
  dialogue.archive = folder / "a.lod";
  EXPECT_EQ(RepackRun(dialogue), RunOutcome::Finished) << dialogue.Error();
  EXPECT_TRUE(dialogue.calls[2].text.starts_with(
      "В папке архива уже есть файлы с именами его элементов или рабочих файлов программы (2, "
      "первый — «rs»)"))
      << dialogue.calls[2].text;
  ExpectRepacked(folder.Read("lod.lod"), Mixed);
  expected["lod.lod"] = folder.Read("lod.lod");
  EXPECT_EQ(Contents(folder), expected);
}

// A run killed after its journal went but before its lock file did leaves that file, empty: a
// front end's start in the folder takes it away whatever it goes on to do. One that holds anything
// is the user's, and stays.
TEST(RepackRun, AStartTakesAwayTheEmptyLockFileOfAKilledRun) {
  struct Case {
    const char* what;
    std::string lock;  // what the lock file holds
    std::vector<Answer> answers;
    const char* archive;  // what the file dialog returns
    RunOutcome outcome;
  } cases[] = {
      {"declined at the notice", "", {Answer::No}, "a.lod", RunOutcome::Declined},
      {"a run refused", "", {}, "no such.lod", RunOutcome::Failed},
      {"a run that finishes", "", {}, "a.lod", RunOutcome::Finished},
      {"the user's own file", "the user's", {Answer::No}, "a.lod", RunOutcome::Declined},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestFolder folder;
    folder.Write("a.lod", BuildArchive(Mixed));
    folder.Write(LockName, c.lock);
    ScriptedDialogue dialogue;
    dialogue.answers = c.answers;
    dialogue.archive = folder / c.archive;
    EXPECT_TRUE(RecoverFolder(dialogue, folder.path()));
    EXPECT_EQ(RepackRun(dialogue), c.outcome) << dialogue.Error();
    EXPECT_EQ(folder.Has(LockName), !c.lock.empty());
  }
}

// The folder and the archive are read once before the notice of the files in the run's way;
// anything changed while it waits, or while the unpacker works, stops the run before a file of
// the user's is touched: the archive replaced or changed, a file put under a member's name, the
// file told of replaced by another.
TEST(RepackRun, AnythingChangedSinceTheQuestionStopsTheRunTouchingNothing) {
  ArchiveTable other = Mixed;
  other.members[0].content = "another archive";
  const std::string source = BuildArchive(Mixed);
  const std::string archive_changed = "Не удалось проверить архив «a.lod»: ";
  const std::string file_changed = "Не удалось отложить файл «";
  const std::string file_reason =
      "»: файл появился или изменился после того, как программа осмотрела папку; она его не "
      "трогает";
  struct Case {
    const char* what;
    const char* when;  // the title of the box at which it happens
    std::function<void(TestFolder&)> change;
    std::string error;
  } cases[] = {
      {"the archive replaced by another file", "Внимание!",
       [&](TestFolder& folder) {
         folder.Write("new.lod", source);
         std::filesystem::rename(folder / "new.lod", folder / "a.lod");
       },
       archive_changed + "под этим именем теперь другой файл, не тот, что был выбран"},
      {"the archive written over in place", "Внимание!",
       [&](TestFolder& folder) {
         std::fstream(folder / "a.lod", std::ios::binary | std::ios::in | std::ios::out)
             << BuildArchive(other);
       },
       archive_changed + "архив изменили, пока шла упаковка"},
      {"a file put under a member's name", "Внимание!",
       [](TestFolder& folder) { folder.Write("X.PAL", "the user's, put there late"); },
       file_changed + "X.PAL" + file_reason},
      {"the file asked about replaced by another", "Внимание!",
       [](TestFolder& folder) {
         folder.Write("other", "the user's, in its place");
         std::filesystem::rename(folder / "other", folder / "tiles1.pcx");
       },
       file_changed + "tiles1.pcx" + file_reason},
      {"the archive replaced while the unpacker works", "2 Этап",
       [&](TestFolder& folder) {
         folder.Write("new.lod", source);
         std::filesystem::rename(folder / "new.lod", folder / "a.lod");
       },
       archive_changed + "под этим именем теперь другой файл, не тот, что был выбран"},
  };
  for (const auto& c : cases) {
    // Windows replaces no file that a program holds open, and whether the unpacker holds the
    // archive yet when the box shows is a matter of timing there.
    if (testing::OnWindows() && std::string(c.when) == "2 Этап") continue;
    SCOPED_TRACE(c.what);
    TestFolder folder;
    folder.Write("a.lod", source);
    folder.Write("tiles1.pcx", "the user's picture");
    ScriptedDialogue dialogue;
    dialogue.archive = folder / "a.lod";
    int shown = 0;
    std::map<std::string, std::string> expected;
    // The opening notice is a box of the same title: the change comes at the second.
    dialogue.on_title[c.when] = [&] {
      if (std::string(c.when) == "Внимание!" && ++shown != 2) return;
      c.change(folder);
      expected = Contents(folder);
      expected.erase(LockName);  // the run's own, held while it works
      // Once the unpacker has started, the file in the run's way is set aside, and given back
      // when the run fails; what the unpacker writes goes again.
      if (std::string(c.when) == "2 Этап")
        expected = {{"a.lod", source}, {"tiles1.pcx", "the user's picture"}};
    };
    EXPECT_EQ(RepackRun(dialogue), RunOutcome::Failed);
    EXPECT_EQ(dialogue.Error(), c.error);
    EXPECT_EQ(Contents(folder), expected);
  }
}

// Windows refuses paths of 260 characters and more: the run says so before it starts.
TEST(RepackRun, AFolderPathTooLongForWindowsIsRefusedUpFront) {
  if (!testing::OnWindows()) GTEST_SKIP() << "Windows only";
  TestFolder folder;
  // A folder that Windows still opens (250 characters), but whose files' paths would pass 259.
  const std::filesystem::path deep =
      folder / std::string(250 - folder.path().native().size() - 1, 'd');
  std::filesystem::create_directory(deep);
  const std::string source = BuildArchive(Mixed);
  {
    std::ofstream out(deep / "a.lod", std::ios::binary);
    out.write(source.data(), static_cast<std::streamsize>(source.size()));
  }
  ScriptedDialogue dialogue;
  dialogue.archive = deep / "a.lod";
  EXPECT_EQ(RepackRun(dialogue), RunOutcome::Failed);
  const std::size_t longest = deep.native().size() + 1 + LongestOwnName;
  EXPECT_EQ(dialogue.Error(),
            "Не удалось проверить архив «a.lod»: путь к папке архива слишком длинный: имена "
            "файлов в ней заняли бы до " +
                Counted(longest, Noun{"знака", "знаков", "знаков"}) +
                ", а Windows допускает не больше 259");
  EXPECT_EQ(dialogue.calls.size(), 3u);
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(deep))
    names.push_back(item.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"a.lod"});
}

// A source archive that another program holds without sharing is told as such.
TEST(RepackRun, ASourceHeldByAnotherProgramIsToldAsSuch) {
  if (!testing::OnWindows()) GTEST_SKIP() << "Windows only";
  TestFolder folder;
  folder.Write("a.lod", BuildArchive(Mixed));
  testing::HeldFile held(folder / "a.lod", testing::Sharing::Nothing);
  ASSERT_TRUE(held.held());
  ScriptedDialogue dialogue;
  dialogue.archive = folder / "a.lod";
  EXPECT_EQ(RepackRun(dialogue), RunOutcome::Failed);
  EXPECT_EQ(dialogue.Error(),
            "Не удалось открыть файл «a.lod»: файл занят другой программой; "
            "закройте её и попробуйте снова");
  held.Release();
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"a.lod"});
}

// A member file that another program holds without delete sharing cannot go once it is packed:
// the run finishes all the same, says so before «Конец», and keeps its journal, so that the next
// start takes the file away once it is let go.
TEST(RepackRun, AMemberFileThatCannotBeRemovedIsToldBeforeTheEnd) {
  if (!testing::OnWindows()) GTEST_SKIP() << "Windows only";
  TestFolder folder;
  folder.Write("a.lod", BuildArchive(Mixed));
  ScriptedDialogue dialogue;
  dialogue.archive = folder / "a.lod";
  std::optional<testing::HeldFile> held;
  dialogue.on_title["3 Этап"] = [&] {
    if (!held) held.emplace(MemberFiles(folder.path()).Locate("Font.FNT"), testing::Sharing::Read);
  };
  EXPECT_EQ(RepackRun(dialogue), RunOutcome::Finished) << dialogue.Error();
  ASSERT_TRUE(held && held->held());
  ASSERT_GE(dialogue.calls.size(), 2u);
  EXPECT_EQ(dialogue.calls[dialogue.calls.size() - 2],
            (Call{"Warn", "Внимание!",
                  "Новый архив «lod.lod» готов, но не всё в папке удалось вернуть как было. "
                  "Остались файлы (1): «Font.FNT»: файл занят другой программой; закройте её и "
                  "попробуйте снова. Журнал «lodrepack.journal» оставлен: следующий запуск в "
                  "этой папке попробует снова."}));
  EXPECT_EQ(dialogue.calls.back().title, "Конец");
  held->Release();
  ExpectRepacked(folder.Read("lod.lod"), Mixed);
  EXPECT_EQ(folder.Names(),
            (std::vector<std::string>{"Font.FNT", "a.lod", "lod.lod", "lodrepack.journal"}));
  ScriptedDialogue next;
  EXPECT_TRUE(RecoverFolder(next, folder.path()));
  ExpectRepacked(folder.Read("lod.lod"), Mixed);
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"a.lod", "lod.lod"}));
}

// A fault half-way through the run is one «Ошибка» box, and the folder is as it was before the
// run: an older "lod.lod" and the user's files untouched, nothing of the run's left. A member
// file gone before the packing; a name list changed between the stages, which must not make the
// run pack some other file; a compressor that reports more bytes than it had room for (refuse,
// never clamp).
TEST(RepackRun, AFaultHalfWayIsOneErrorAndTheFolderAsItWas) {
  const Compressor too_long = [](std::uint8_t* dest, unsigned long* length,
                                 const std::uint8_t* source, unsigned long n) {
    const int result = ZlibCompress(dest, length, source, n);
    if (n == 5003) *length = 5066;  // TILES1.PCX: one byte past its room of 5065
    return result;
  };
  struct Case {
    const char* what;
    std::function<void(TestFolder&)> before_packing;
    Compressor compressor;
    std::string error;
  } cases[] = {
      {"a member file gone",
       [](TestFolder& folder) {
         std::filesystem::remove(MemberFiles(folder.path()).Locate("font.fnt"));
       },
       ZlibCompress, std::string("Не удалось открыть файл «Font.FNT»: ") + testing::NoSuchFile()},
      {"a name list changed",
       [](TestFolder& folder) { folder.Write(NameList, std::string("readme.txt\0\r\n")); },
       ZlibCompress,
       "Не удалось прочитать список «name.$$$»: строка 1 не совпадает с именем элемента "
       "«TILES1.PCX»"},
      {"a compressor that reports more than its room", [](TestFolder&) {}, too_long,
       "Не удалось сжать файл «TILES1.PCX»: zlib сообщил о потоке в 5066 байтов при месте на "
       "5065"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestFolder folder;
    folder.Write("a.lod", BuildArchive(Mixed));
    folder.Write("lod.lod", "an older result");
    folder.Write("readme.txt", "the user's own file");
    const auto before = Contents(folder);
    ScriptedDialogue dialogue;
    dialogue.archive = folder / "a.lod";
    bool done = false;
    dialogue.on_title["3 Этап"] = [&] {
      if (!done) c.before_packing(folder);
      done = true;
    };
    EXPECT_EQ(RepackRun(dialogue, {.compressor = c.compressor}), RunOutcome::Failed);
    EXPECT_EQ(dialogue.Error(), c.error);
    EXPECT_EQ(Contents(folder), before);
  }
}

// Once the new archive is in place, what stays of the run's is told, and a failure says that the
// new archive is complete: a folder put under a work file's name stays, with a «Внимание!» box
// before «Конец»; a journal that cannot be removed fails the run after the archive is in place.
TEST(RepackRun, AfterTheNewArchiveIsInPlaceWhatStaysIsTold) {
  const auto folder_in_place_of = [](const TestFolder& folder, const std::string& name) {
    std::filesystem::remove(folder / name);
    std::filesystem::create_directory(folder / name);
    folder.Write(name + "/keeps it", "a file of someone else's");
  };
  {
    TestFolder folder;
    folder.Write("a.lod", BuildArchive(Mixed));
    ScriptedDialogue dialogue;
    dialogue.archive = folder / "a.lod";
    int shown = 0;
    dialogue.on_title["3 Этап"] = [&] {
      if (++shown == 2) folder_in_place_of(folder, OffsetList);  // "off" is read by nobody now
    };
    EXPECT_EQ(RepackRun(dialogue), RunOutcome::Finished) << dialogue.Error();
    ASSERT_GE(dialogue.calls.size(), 2u);
    EXPECT_EQ(dialogue.calls[dialogue.calls.size() - 2],
              (Call{"Warn", "Внимание!",
                    "Новый архив «lod.lod» готов, но не всё в папке удалось вернуть как было. "
                    "Остались файлы (1): «off»: в папке под этим именем стоит папка."}));
    ExpectRepacked(folder.Read("lod.lod"), Mixed);
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"a.lod", "lod.lod", "off"}));
  }
  // Windows removes no file that is open, as the journal is until the end: elsewhere only.
  if (testing::OnWindows()) return;
  TestFolder folder;
  folder.Write("a.lod", BuildArchive(Mixed));
  ScriptedDialogue dialogue;
  dialogue.archive = folder / "a.lod";
  int shown = 0;
  dialogue.on_title["3 Этап"] = [&] {
    if (++shown == 2) folder_in_place_of(folder, JournalName);
  };
  EXPECT_EQ(RepackRun(dialogue), RunOutcome::Failed);
  EXPECT_TRUE(dialogue.Error().starts_with("Не удалось удалить файл «lodrepack.journal»: "))
      << dialogue.Error();
  EXPECT_TRUE(dialogue.Error().ends_with(". Новый архив «lod.lod» при этом готов и цел"))
      << dialogue.Error();
  ExpectRepacked(folder.Read("lod.lod"), Mixed);
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"a.lod", "lod.lod", JournalName}));
}

// Progress is told in bytes of the members: the unpacking as a step that cannot be measured,
// then the packing up to the members' total and the check up to the new archive's data bytes,
// each rising, and the boxes shown between the steps.
TEST(RepackRun, ProgressRisesByBytesToEachStepsTotal) {
  TestFolder folder;
  folder.Write("a.lod", BuildArchive(Mixed));
  ScriptedDialogue dialogue;
  dialogue.archive = folder / "a.lod";
  std::size_t shown_at_analysis = 0;
  dialogue.on_title["3 Этап"] = [&] {
    if (shown_at_analysis == 0) shown_at_analysis = dialogue.progress.size();
  };
  ASSERT_EQ(RepackRun(dialogue), RunOutcome::Finished);

  std::uint64_t members = 0;
  for (const auto& member : Mixed.members) members += member.content.size();
  std::uint64_t streams = 0;
  const ArchiveIndex index = ReadArchiveIndex(folder / "lod.lod", EveryIndexCheck);
  for (const IndexEntry& entry : index.entries) streams += StoredLength(entry);

  const std::vector<Progress>& shown = dialogue.progress;
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.front().step, RunStep::Unpacking);
  EXPECT_EQ(shown.front().Percent(), -1);
  // Under the box that says the packing begins, the unpacking is no longer shown.
  ASSERT_EQ(shown_at_analysis, 2u);
  EXPECT_EQ(shown[1].step, RunStep::Packing);
  EXPECT_EQ(shown[1].done, 0u);
  std::map<RunStep, std::uint64_t> last;
  for (std::size_t i = 1; i < shown.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(shown[i].step, shown[i - 1].step);
    if (shown[i].step == shown[i - 1].step) {
      EXPECT_GT(shown[i].done, shown[i - 1].done);
    }
    last[shown[i].step] = shown[i].done;
    EXPECT_EQ(shown[i].total, shown[i].step == RunStep::Packing ? members : streams);
  }
  EXPECT_EQ(last[RunStep::Packing], members);
  EXPECT_EQ(last[RunStep::Checking], streams);
}

// A stop asked for between the steps ends the run as a failure does, without an "Ошибка" box:
// nothing of the run's is left, and an older "lod.lod" stays as it was.
TEST(RepackRun, AStopEndsTheRunAndLeavesTheFolderAsItWas) {
  struct Row {
    const char* title;  // the box after which the stop is asked for
    int shown;          // which of the boxes of that title
  } rows[] = {{"2 Этап", 1}, {"3 Этап", 1}, {"3 Этап", 2}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.title) + " #" + std::to_string(row.shown));
    TestFolder folder;
    folder.Write("a.lod", BuildArchive(Mixed));
    folder.Write("lod.lod", "an older result");
    const auto before = Contents(folder);
    ScriptedDialogue dialogue;
    dialogue.archive = folder / "a.lod";
    int shown = 0;
    dialogue.on_title[row.title] = [&] { dialogue.stop = ++shown == row.shown; };
    EXPECT_EQ(RepackRun(dialogue), RunOutcome::Stopped);
    EXPECT_EQ(dialogue.Error(), "");
    EXPECT_EQ(Contents(folder), before);
  }
}

// A stop asked for while the members are packed or the new archive is read back ends the run
// there, not after the step, nor after a member too large to be held whole: no progress is told
// after it.
TEST(RepackRun, AStopDuringAStepEndsItThere) {
  struct StopDuring : ScriptedDialogue {
    RunStep step = RunStep::Packing;
    int told_after_stop = 0;
    void ShowProgress(const Progress& shown) override {
      ScriptedDialogue::ShowProgress(shown);
      if (shown.step != step || shown.done == 0) return;
      if (stop) ++told_after_stop;
      stop = true;
    }
  };
  std::mt19937 random(7);
  const auto noise = [&random](std::size_t size) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
  };
  ArchiveTable batches;  // streams of 100 KB each that do not shrink: several batches
  for (int i = 0; i < 40; ++i)
    batches.members.push_back({"M" + std::to_string(i) + ".PCX", noise(100000), true});
  const ArchiveTable one_large{{{"LARGE.PCX", noise(WholeMemberLimit + 3 * PieceBytes), false}}};
  const struct {
    const char* what;
    RunStep step;
    const ArchiveTable& table;
  } rows[] = {{"checking batches", RunStep::Checking, batches},
              {"packing a large member", RunStep::Packing, one_large},
              {"checking a large member", RunStep::Checking, one_large}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    TestFolder folder;
    folder.Write("a.lod", BuildArchive(row.table));
    folder.Write("lod.lod", "an older result");
    const auto before = Contents(folder);
    StopDuring dialogue;
    dialogue.step = row.step;
    dialogue.archive = folder / "a.lod";
    EXPECT_EQ(RepackRun(dialogue), RunOutcome::Stopped);
    EXPECT_EQ(dialogue.told_after_stop, 0);
    EXPECT_EQ(Contents(folder), before);
  }
}

}  // namespace
}  // namespace lodrepack
