// Faults injected into whole runs on real files: a full disk, member files that go or cannot be
// read or deleted between the stages, an unpacker that fails, dies or is missing, outputs that
// cannot be created or replaced, a compressor that lies. Whatever happens, the run ends with one
// clear "Ошибка" box (or finishes, where the fault is harmless), an existing "lod.lod" is as it
// was, no "lod.lod.partial" is left and the source archive is untouched.
#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive_layout.h"
#include "archive/compression_policy.h"
#include "archive/member_names.h"
#include "archive/memory_budget.h"
#include "archive/work_files.h"
#include "base/plural.h"
#include "base/process.h"
#include "run/folder_lock.h"
#include "run/repack_run.h"
#include "testkit/archive_builder.h"
#include "testkit/expect_fault.h"
#include "testkit/platform.h"
#include "testkit/scripted_dialogue.h"
#include "testkit/small_disk.h"
#include "testkit/test_folder.h"

namespace lodrepack {
namespace {

using testing::ArchiveTable;
using testing::BuildArchive;
using testing::ScriptedDialogue;
using testing::TestFolder;

const std::string OldResult = "an older lod.lod that must survive";

std::string Noise(std::size_t length, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(length, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

// Packed and stored members, one of each larger than a stdio buffer.
const ArchiveTable Members = {{
    {"TILES1.PCX", std::string(150000, 'a') + Noise(5000, 1), true},
    {"B.PCX", std::string(4000, 'b'), true},
    {"sound.wav", Noise(200000, 2), false},
    {"Font.FNT", std::string(70000, 'f'), true},
    {"x.pal", std::string(768, '\1'), false},
}};

// A folder holding the source archive "a.lod" and an older "lod.lod"; `folder` may be a
// sub-folder of a test folder, such as a mounted disk.
struct RunFolder {
  std::filesystem::path path;
  std::string source = BuildArchive(Members);

  explicit RunFolder(std::filesystem::path at) : path(std::move(at)) {
    Put("a.lod", source);
    Put(OutputName, OldResult);
  }
  void Put(const std::string& name, const std::string& bytes) const {
    std::ofstream out(path / name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(path / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Has(const std::string& name) const { return std::filesystem::exists(path / name); }
  // Where the unpacker put a member's file.
  std::filesystem::path MemberFile(const std::string& name) const {
    return MemberFiles(path).Locate(name);
  }
};

// Runs with the dialogue, which the test has scripted, on "a.lod" in the folder.
RunOutcome RunOn(ScriptedDialogue& dialogue, const RunFolder& folder, RunOptions options = {}) {
  dialogue.archive = folder.path / "a.lod";
  return RepackRun(dialogue, options);
}

// One "Ошибка" box and nothing lost: the older result as it was, no partial output, the source
// untouched.
void ExpectFailedLosingNothing(RunOutcome outcome, const ScriptedDialogue& dialogue,
                               const RunFolder& folder) {
  EXPECT_EQ(outcome, RunOutcome::Failed);
  int errors = 0;
  for (const auto& call : dialogue.calls) errors += call.operation == "Warn";
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(dialogue.calls.back().title, "Ошибка");
  EXPECT_TRUE(folder.Read(OutputName) == OldResult) << "lod.lod was changed";
  EXPECT_FALSE(folder.Has(TemporaryOutputName));
  EXPECT_TRUE(folder.Read("a.lod") == folder.source) << "the source archive was changed";
  // Nothing of the run's is left: no member file, work file or lock file. (What another
  // program put under a member's name meanwhile, such as a folder or a pipe, is not the run's.)
  for (const auto& member : Members.members)
    EXPECT_FALSE(std::filesystem::is_regular_file(
        std::filesystem::symlink_status(folder.MemberFile(member.name))))
        << member.name;
  for (const char* name : WorkFiles) EXPECT_FALSE(folder.Has(name)) << name;
  EXPECT_FALSE(folder.Has(LockName));
}

// The new archive a run without faults makes of Members.
const std::string& CleanResult() {
  static const std::string result = [] {
    TestFolder folder;
    RunFolder run(folder.path());
    ScriptedDialogue dialogue;
    if (RunOn(dialogue, run) != RunOutcome::Finished) ADD_FAILURE() << dialogue.Error();
    return run.Read(OutputName);
  }();
  return result;
}

// Runs `action` once, on the first time a box of that title shows.
std::function<void()> Once(std::function<void()> action) {
  return [action = std::move(action), done = false]() mutable {
    if (!done) action();
    done = true;
  };
}

// The end of a failure's message that says what stayed because it is not the run's: the member
// file Font.FNT, for `why`.
std::string NotTheRuns(const std::string& why) {
  return ". Остались файлы (1): «Font.FNT»: " + why;
}

// ---- A full disk ----

using testing::SmallDisk;

TEST(FaultInjection, AFullDiskEndsTheRunAndLosesNothing) {
  const std::string no_space = SystemReason(ENOSPC);
  struct Case {
    std::string label;
    std::string title;  // the box on which the disk fills
    std::size_t leave;  // bytes left free
    std::string error;  // the whole text, or its start when the unpacker reports
    bool whole_text;
  } cases[] = {
      {"nothing left as lod.lod is begun", "3 Этап", 0,
       "Не удалось записать файл «lod.lod.partial»: " + no_space, true},
      {"room for part of the index area", "3 Этап", 200000,
       "Не удалось записать файл «lod.lod.partial»: " + no_space, true},
      {"room for the journal, none for the unpacker", "1 Этап", 8192,
       "Не удалось распаковать архив «a.lod»: extract.dll завершился с кодом 1: Не удалось ",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TestFolder folder;
    SmallDisk disk(folder / "disk", 4 << 20);
    if (!disk.mounted()) GTEST_SKIP() << "no small disk to fill: " << disk.why();
    RunFolder run(folder / "disk");
    ScriptedDialogue dialogue;
    dialogue.on_title[c.title] = Once([&] { disk.Fill(c.leave); });
    ExpectFailedLosingNothing(RunOn(dialogue, run), dialogue, run);
    if (c.whole_text) {
      EXPECT_EQ(dialogue.Error(), c.error);
    } else {
      EXPECT_TRUE(dialogue.Error().starts_with(c.error)) << dialogue.Error();
      EXPECT_TRUE(dialogue.Error().ends_with(no_space)) << dialogue.Error();
    }
  }
}

// Every member is unpacked before packing starts: a disk without room for them all is found
// before anything is written.
TEST(FaultInjection, ADiskTooSmallForTheMembersIsFoundBeforeAnythingIsWritten) {
  TestFolder folder;
  SmallDisk disk(folder / "disk", 4 << 20);
  if (!disk.mounted()) GTEST_SKIP() << "no small disk to fill: " << disk.why();
  RunFolder run(folder / "disk");
  disk.Fill(500000);
  ScriptedDialogue dialogue;
  ExpectFailedLosingNothing(RunOn(dialogue, run), dialogue, run);
  EXPECT_EQ(dialogue.calls.size(), 3u) << "found only after the run had started";
  EXPECT_TRUE(
      dialogue.Error().starts_with("Не удалось проверить архив «a.lod»: на диске свободно "))
      << dialogue.Error();
  EXPECT_TRUE(
      dialogue.Error().ends_with(", а распакованным элементам и новому архиву нужно "
                                 "не меньше 758364"))
      << dialogue.Error();
}

// A folder the run may not write to, here on a disk mounted read-only, is told as such, with what
// the user can do, before anything else: not as a run already at work there, nor in the system's
// words, nor as a right the user could be given.
TEST(FaultInjection, AFolderThatMayNotBeWrittenToIsToldAsSuch) {
  TestFolder folder;
  SmallDisk disk(folder / "disk", 4 << 20);
  if (!disk.mounted()) GTEST_SKIP() << "no small disk to fill: " << disk.why();
  RunFolder run(folder / "disk");
  if (!disk.MakeReadOnly()) GTEST_SKIP() << disk.why();
  ScriptedDialogue dialogue;
  ExpectFailedLosingNothing(RunOn(dialogue, run), dialogue, run);
  EXPECT_EQ(dialogue.Error(),
            "Не удалось начать упаковку в папке «" + (folder / "disk").string() +
                "»: диск, на котором лежит эта папка, подключён только для чтения; скопируйте "
                "папку игры туда, где писать можно, например в свою домашнюю папку");
}

// Once packing is done the run writes nothing that grows: the index goes into room already
// taken, and the lists are removed. A disk that fills then does not stop it.
TEST(FaultInjection, ADiskThatFillsAfterPackingDoesNotStopTheRun) {
  TestFolder folder;
  SmallDisk disk(folder / "disk", 4 << 20);
  if (!disk.mounted()) GTEST_SKIP() << "no small disk to fill: " << disk.why();
  RunFolder run(folder / "disk");
  ScriptedDialogue dialogue;
  int shown = 0;
  dialogue.on_title["3 Этап"] = [&] {
    if (++shown == 2) disk.Fill(0);  // the second "3 Этап": packing has finished
  };
  EXPECT_EQ(RunOn(dialogue, run), RunOutcome::Finished) << dialogue.Error();
  EXPECT_TRUE(run.Read(OutputName) == CleanResult()) << "lod.lod is not what a clean run makes";
  EXPECT_FALSE(run.Has(TemporaryOutputName));
}

// ---- Member files between unpacking and packing ----

// A member file changed between the unpacker and the packing (by another program, or by the user
// during the boxes) never goes into a new archive that is reported good: one that is no plain
// file, a link or of another size is refused as the packing reads it, and one edited in place is
// found by the read-back, which compares every member with the source.
TEST(FaultInjection, AMemberFileChangedAfterUnpackingEndsTheRun) {
  TestFolder outside;
  outside.Write("other.fnt", std::string(70000, 'f'));
  const std::string changed = "Не удалось проверить новый архив «lod.lod.partial»: ";
  const std::string link_stays = NotTheRuns("в папке под этим именем стоит символическая ссылка");
  struct Case {
    std::string label;
    std::string member;
    std::function<void(const std::filesystem::path&)> spoil;
    std::string error;
  } cases[] = {
      {"a folder in its place", "font.fnt",
       [](const std::filesystem::path& file) {
         std::filesystem::remove(file);
         std::filesystem::create_directory(file);
         std::ofstream(file / "inside") << "keeps the folder from going";
       },
       "Не удалось открыть файл «Font.FNT»: " + SystemReason(EISDIR) + NotTheRuns("в папке под этим "
                                                                         "именем стоит папка")},
      {"a link to nowhere in its place", "font.fnt",
       [](const std::filesystem::path& file) {
         std::filesystem::remove(file);
         std::filesystem::create_symlink("nowhere", file);
       },
       "Не удалось открыть файл «Font.FNT»: это символическая ссылка" + link_stays},
      {"a link to a file of the same bytes outside the folder", "font.fnt",
       [&](const std::filesystem::path& file) {
         std::filesystem::remove(file);
         std::filesystem::create_symlink(outside / "other.fnt", file);
       },
       "Не удалось открыть файл «Font.FNT»: это символическая ссылка" + link_stays},
      {"cut short by a byte", "font.fnt",
       [](const std::filesystem::path& file) { std::filesystem::resize_file(file, 69999); },
       "Не удалось прочитать файл «Font.FNT»: в файле 69999 байтов, а должно быть 70000; его "
       "изменили после распаковки"},
      {"a compressed member edited, its size kept", "font.fnt",
       [](const std::filesystem::path& file) {
         std::ofstream(file, std::ios::binary) << std::string(70000, 'g');
       },
       changed + "элемент 4 «font.fnt»: не совпадает с элементом исходного архива"},
      {"a stored member edited, its size kept", "sound.wav",
       [](const std::filesystem::path& file) {
         std::fstream(file, std::ios::binary | std::ios::in | std::ios::out) << "edited";
       },
       changed + "элемент 3 «sound.wav»: не совпадает с элементом исходного архива"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TestFolder folder;
    RunFolder run(folder.path());
    ScriptedDialogue dialogue;
    dialogue.on_title["3 Этап"] = Once([&] { c.spoil(run.MemberFile(c.member)); });
    ExpectFailedLosingNothing(RunOn(dialogue, run), dialogue, run);
    EXPECT_EQ(dialogue.Error(), c.error);
    EXPECT_EQ(outside.Read("other.fnt"), std::string(70000, 'f'));
  }
}

// The same for members too large to be held whole, which the packing reads a piece at a time (on
// a worker with several threads, on the writing thread with one): a file cut short is refused
// with the same words, and one edited in place is found by the read-back; the folder is given
// back as it was.
TEST(FaultInjection, ALargeMemberFileChangedAfterUnpackingEndsTheRun) {
  const std::size_t size = WholeMemberLimit + 1000;
  const ArchiveTable table{{{"small.txt", "a few words", true},
                            {"BIG.PCX", Noise(size, 5), false},
                            {"big.wav", Noise(size, 6), false}}};
  const std::string cut = "в файле " + Counted(size - 1, nouns::Bytes) + ", а должно быть " +
                          std::to_string(size) + "; его изменили после распаковки";
  const struct {
    const char* label;
    const char* member;
    bool edit;  // else cut short by a byte
    std::string error;
  } cases[] = {
      {"a member compressed here, cut short", "BIG.PCX", false,
       "Не удалось прочитать файл «BIG.PCX»: " + cut},
      {"a member stored as it is, cut short", "big.wav", false,
       "Не удалось прочитать файл «big.wav»: " + cut},
      {"a member stored as it is, edited", "big.wav", true,
       "Не удалось проверить новый архив «lod.lod.partial»: элемент 3 «big.wav»: не совпадает с "
       "элементом исходного архива"},
  };
  for (const auto& c : cases) {
    for (const unsigned threads : {1u, 2u}) {
      SCOPED_TRACE(std::string(c.label) + ", threads " + std::to_string(threads));
      TestFolder folder;
      folder.Write("a.lod", BuildArchive(table));
      ScriptedDialogue dialogue;
      dialogue.archive = folder / "a.lod";
      dialogue.on_title["3 Этап"] = Once([&] {
        const std::filesystem::path file = folder / c.member;
        if (c.edit)
          std::fstream(file, std::ios::binary | std::ios::in | std::ios::out) << "edited";
        else
          std::filesystem::resize_file(file, size - 1);
      });
      RunOptions options;
      options.threads = threads;
      EXPECT_EQ(RepackRun(dialogue, options), RunOutcome::Failed);
      EXPECT_EQ(dialogue.Error(), c.error);
      EXPECT_EQ(folder.Names(), std::vector<std::string>{"a.lod"});
    }
  }
}

// A pipe under a member's name once kept the run waiting in open() for a writer that never came.
// A watchdog plays that writer, so that the old behaviour fails the test instead of hanging it.
TEST(FaultInjection, AMemberFileReplacedByAPipeIsRefusedWithoutWaiting) {
  TestFolder folder;
  RunFolder run(folder.path());
  std::filesystem::path pipe;
  ScriptedDialogue dialogue;
  dialogue.on_title["3 Этап"] = Once([&] {
    pipe = run.MemberFile("font.fnt");
    std::filesystem::remove(pipe);
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
  });
  std::atomic<bool> done{false};
  std::atomic<bool> waited{false};
  std::thread watchdog([&] {
    for (int tries = 0; tries < 600 && !done; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (pipe.empty()) continue;
      // Opening for writing without waiting works only while someone waits to read.
      const int writer = open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer >= 0) {
        waited = true;
        close(writer);
        return;
      }
    }
  });
  const RunOutcome outcome = RunOn(dialogue, run);
  done = true;
  watchdog.join();
  EXPECT_FALSE(waited) << "the run waited for someone to write into the pipe";
  ExpectFailedLosingNothing(outcome, dialogue, run);
  EXPECT_EQ(dialogue.Error(), "Не удалось открыть файл «Font.FNT»: не обычный файл" +
                                  NotTheRuns("в папке под этим именем стоит не обычный файл"));
}

// Sets or clears the immutable flag; false when the file system or our rights do not allow it.
bool SetImmutable(const std::filesystem::path& path, bool on) {
  const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return false;
  int flags = 0;
  bool done = ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
  }
  close(descriptor);
  return done;
}

// Clears the immutable flag again before the test folder goes.
struct Immutable {
  explicit Immutable(std::filesystem::path file)
      : path(std::move(file)), set(SetImmutable(path, true)) {}
  Immutable(const Immutable&) = delete;
  Immutable& operator=(const Immutable&) = delete;
  std::filesystem::path path;
  bool set;
  ~Immutable() {
    if (set) SetImmutable(path, false);
  }
};

TEST(FaultInjection, AMemberFileThatCannotBeDeletedIsPackedAndStays) {
  TestFolder folder;
  RunFolder run(folder.path());
  ScriptedDialogue dialogue;
  std::optional<Immutable> kept;
  bool could = true;
  dialogue.on_title["3 Этап"] = Once([&] {
    kept.emplace(run.MemberFile("b.pcx"));
    could = kept->set;
  });
  const RunOutcome outcome = RunOn(dialogue, run);
  if (!could) GTEST_SKIP() << "the file system here has no immutable files for us";
  EXPECT_EQ(outcome, RunOutcome::Finished) << dialogue.Error();
  EXPECT_TRUE(run.Read(OutputName) == CleanResult()) << "lod.lod is not what a clean run makes";
  EXPECT_TRUE(run.Read("B.PCX") == Members.members[1].content) << "B.PCX was changed";
  EXPECT_FALSE(run.Has(TemporaryOutputName));
  EXPECT_FALSE(run.Has("Font.FNT"));  // the others went as usual
}

// ---- The unpacker ----

TEST(FaultInjection, AnUnpackerThatFailsDiesOrIsMissingEndsTheRun) {
  const auto shell = [](std::string script) {
    return [script](const Launch& launch) {
      return Launch{"/bin/sh", {"-c", script}, launch.folder};
    };
  };
  ArchiveTable corrupt = Members;
  corrupt.members[1].content = "to be spoiled";
  std::string corrupt_bytes = BuildArchive(corrupt);
  // B.PCX's stream starts right after the first member's data; its header bytes go.
  const std::size_t second = HeaderSize + EntrySize * corrupt.members.size() +
                             testing::Compress(corrupt.members[0].content).size();
  corrupt_bytes[second] = 0;
  corrupt_bytes[second + 1] = 0;
  struct Case {
    std::string label;
    std::string archive;
    std::function<Launch(const Launch&)> replace;
    std::string error;
  } cases[] = {
      {"a corrupt stream", corrupt_bytes, nullptr,
       "Не удалось распаковать архив «a.lod»: extract.dll завершился с кодом 1: Не удалось "
       "распаковать элемент «B.PCX»: поток zlib повреждён: unknown compression method"},
      {"killed", "", shell("kill -KILL $$"),
       "Не удалось распаковать архив «a.lod»: extract.dll прерван (сигнал или исключение 9)"},
      {"exits with a message", "", shell("echo 'out of luck' >&2; exit 3"),
       "Не удалось распаковать архив «a.lod»: extract.dll завершился с кодом 3: out of luck"},

      {"missing", "",
       [](const Launch& launch) {
         return Launch{"no-such-unpacker.dll", launch.arguments, launch.folder};
       },
       "Не удалось запустить программу «no-such-unpacker.dll»: её нет ни рядом с lodrepack, ни "
       "в папках поиска программ"},
      {"says it finished but wrote nothing", "", shell("exit 0"),
       "Не удалось открыть файл «TILES1.PCX»: " + SystemReason(ENOENT)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TestFolder folder;
    RunFolder run(folder.path());
    if (!c.archive.empty()) {
      run.source = c.archive;
      run.Put("a.lod", run.source);
    }
    ScriptedDialogue dialogue;
    dialogue.replace_launch = c.replace;
    ExpectFailedLosingNothing(RunOn(dialogue, run), dialogue, run);
    EXPECT_EQ(dialogue.Error(), c.error);
  }
}

// An unpacker with too little memory for its buffers says so, in the run's words, and the run
// passes that on naming the archive once.
TEST(FaultInjection, AnUnpackerThatRunsOutOfMemorySaysSoOnce) {
  if (testing::AddressSanitized)
    GTEST_SKIP() << "AddressSanitizer cannot run under a limit on the address space";
  TestFolder folder;
  RunFolder run(folder.path());
  ScriptedDialogue dialogue;
  dialogue.replace_launch = [](const Launch& launch) {
    // 14,000 KiB: the program starts (in about 10 MiB here), its room of 4 MiB for a stream read
    // whole does not fit.
    return Launch{"/bin/sh",
                  {"-c", "ulimit -v 14000 && exec \"$0\" \"$@\"", FindProgram(launch.program),
                   launch.arguments.at(0), launch.arguments.at(1)},
                  launch.folder};
  };
  ExpectFailedLosingNothing(RunOn(dialogue, run), dialogue, run);
  EXPECT_EQ(dialogue.Error(), "Не удалось распаковать архив «a.lod»: не хватает памяти");
}

// An unpacker killed half-way leaves what it wrote: whole members, one cut short, and (as no
// unpacker of ours would) a file of other bytes under a member's name. The run takes away what
// holds a member's bytes, leaves the other file and says so, and gives back the files of the
// user's that it had set aside under the members' names and "lod.lod".
TEST(FaultInjection, WhatAKilledUnpackerWroteIsRemoved) {
  TestFolder folder;
  RunFolder run(folder.path());
  run.Put("B.PCX", "the user's picture");
  run.Put("sound.wav", "the user's sound");
  run.Put("readme.txt", "not the run's at all");
  TestFolder written;  // what the unpacker writes, made beforehand
  written.Write("TILES1.PCX", Members.members[0].content.substr(0, 70000));
  written.Write("B.PCX", Members.members[1].content);
  ScriptedDialogue dialogue;
  dialogue.replace_launch = [&](const Launch& launch) {
    return Launch{
        "/bin/sh",
        {"-c", "cp \"$0\"/TILES1.PCX \"$0\"/B.PCX . && printf other >x.pal && kill -KILL $$",
         written.path()},
        launch.folder};
  };
  EXPECT_EQ(RunOn(dialogue, run), RunOutcome::Failed);
  EXPECT_EQ(dialogue.Error(),
            "Не удалось распаковать архив «a.lod»: extract.dll прерван (сигнал или исключение 9). "
            "Остались файлы (1): «x.pal»: в нём не то, что распаковано из архива");
  EXPECT_TRUE(run.Read("a.lod") == run.source);
  EXPECT_EQ(run.Read(OutputName), OldResult);
  EXPECT_EQ(run.Read("B.PCX"), "the user's picture");
  EXPECT_EQ(run.Read("sound.wav"), "the user's sound");
  EXPECT_EQ(run.Read("readme.txt"), "not the run's at all");
  EXPECT_EQ(run.Read("x.pal"), "other");
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(run.path))
    names.push_back(item.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"B.PCX", "a.lod", "lod.lod", "readme.txt", "sound.wav",
                                             "x.pal"}));
}

// A stop asked for while the unpacker works ends the unpacker too, which would otherwise never
// end; what it wrote goes with the rest of the run's files.
TEST(FaultInjection, AStopWhileTheUnpackerWorksEndsTheUnpacker) {
  TestFolder folder;
  RunFolder run(folder.path());
  run.Put("readme.txt", "not the run's at all");
  TestFolder written;
  written.Write("TILES1.PCX", Members.members[0].content.substr(0, 1000));
  ScriptedDialogue dialogue;
  dialogue.replace_launch = [&](const Launch& launch) {
    return Launch{"/bin/sh",
                  {"-c", "cp \"$0\"/TILES1.PCX . && exec sleep 600", written.path()},
                  launch.folder};
  };
  dialogue.on_title["2 Этап"] = [&dialogue] { dialogue.stop = true; };
  EXPECT_EQ(RunOn(dialogue, run), RunOutcome::Stopped);
  EXPECT_EQ(dialogue.Error(), "");
  EXPECT_TRUE(run.Read("a.lod") == run.source);
  EXPECT_EQ(run.Read(OutputName), OldResult);
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(run.path))
    names.push_back(item.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.lod", "lod.lod", "readme.txt"}));
}

// An unpacker that is there but cannot be run is not called missing.
TEST(FaultInjection, AnUnpackerThatCannotBeRunSaysSo) {
  TestFolder tools;
  tools.Write("noexec-unpacker.dll", "no program");
  std::filesystem::permissions(tools / "noexec-unpacker.dll", std::filesystem::perms(0644));
  const char* old_path = std::getenv("PATH");
  const std::string saved = old_path != nullptr ? old_path : "";
  setenv("PATH", tools.path().c_str(), 1);
  TestFolder folder;
  RunFolder run(folder.path());
  ScriptedDialogue dialogue;
  dialogue.replace_launch = [](const Launch& launch) {
    return Launch{"noexec-unpacker.dll", launch.arguments, launch.folder};
  };
  const RunOutcome outcome = RunOn(dialogue, run);
  setenv("PATH", saved.c_str(), 1);
  ExpectFailedLosingNothing(outcome, dialogue, run);
  EXPECT_EQ(dialogue.Error(), "Не удалось запустить программу «noexec-unpacker.dll»: " +
                                  (tools / "noexec-unpacker.dll").string() +
                                  ": файл есть, но запустить его нельзя: " + SystemReason(EACCES));
}

// A relative folder on the search path would be the current folder, which is the archive's:
// a program is never taken from there.
TEST(FaultInjection, AProgramIsNotTakenFromTheCurrentFolder) {
  TestFolder folder;
  folder.Write("probe-unpacker.dll", "#!/bin/sh\n");
  std::filesystem::permissions(folder / "probe-unpacker.dll", std::filesystem::perms(0755));
  const std::string saved_path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  const std::filesystem::path saved_folder = std::filesystem::current_path();
  std::filesystem::current_path(folder.path());
  for (const char* path : {".", "", "./.:sub"}) {
    SCOPED_TRACE(std::string("PATH=") + path);
    setenv("PATH", path, 1);
    EXPECT_EQ(testing::FaultText([] { FindProgram("probe-unpacker.dll"); }),
              "Не удалось запустить программу «probe-unpacker.dll»: её нет ни рядом с "
              "lodrepack, ни в папках поиска программ");
  }
  setenv("PATH", folder.path().c_str(), 1);
  EXPECT_EQ(FindProgram("probe-unpacker.dll"), folder / "probe-unpacker.dll");
  setenv("PATH", saved_path.c_str(), 1);
  std::filesystem::current_path(saved_folder);
}

// A member named like the unpacker, with the programs beside the archive as Windows users put
// them: unpacking it would overwrite the unpacker itself.
TEST(FaultInjection, AMemberWhoseFileIsTheUnpackerIsRefused) {
  // A folder on the programs' own disk, so that the unpacker can be linked into it.
  const std::filesystem::path folder =
      OwnFolder().parent_path() / ("identity-test-" + std::to_string(getpid()));
  std::filesystem::create_directory(folder);
  struct Remove {
    std::filesystem::path path;
    ~Remove() { std::filesystem::remove_all(path); }
  } remove{folder};
  std::error_code error;
  std::filesystem::create_hard_link(OwnFolder() / UnpackerName, folder / UnpackerName, error);
  if (error) GTEST_SKIP() << "cannot link the unpacker: " << error.message();
  const std::string source = BuildArchive({{{"a.txt", "a"}, {"EXTRACT.DLL", "not a program"}}});
  std::ofstream(folder / "a.lod", std::ios::binary) << source;
  ScriptedDialogue dialogue;
  dialogue.archive = folder / "a.lod";
  EXPECT_EQ(RepackRun(dialogue), RunOutcome::Failed);
  EXPECT_EQ(dialogue.Error(),
            "Не удалось проверить архив «a.lod»: элемент 2 «EXTRACT.DLL» назван так же, как "
            "файл, который нужен для работы");
  EXPECT_EQ(dialogue.calls.size(), 3u);
  EXPECT_TRUE(std::filesystem::equivalent(folder / UnpackerName, OwnFolder() / UnpackerName));
}

// ---- The outputs ----

TEST(FaultInjection, AnOutputThatCannotBeCreatedOrReplacedEndsTheRun) {
  struct Case {
    std::string label;
    std::string in_the_way;  // a folder of the user's, standing under this name
    bool empty;              // or else holding a file of the user's
    std::string error;
  } cases[] = {
      {"a folder under lod.lod.partial", TemporaryOutputName, false,
       "Не удалось создать файл «lod.lod.partial»: в папке под этим именем стоит папка"},
      // The run once removed it on its way out, taking it for its own output.
      {"an empty folder under lod.lod.partial", TemporaryOutputName, true,
       "Не удалось создать файл «lod.lod.partial»: в папке под этим именем стоит папка"},
      {"a folder under lod.lod", OutputName, false,
       "Не удалось заменить файл «lod.lod»: в папке под этим именем стоит папка"},
      {"an empty folder under lod.lod", OutputName, true,
       "Не удалось заменить файл «lod.lod»: в папке под этим именем стоит папка"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TestFolder folder;
    RunFolder run(folder.path());
    std::filesystem::remove(run.path / c.in_the_way);
    std::filesystem::create_directory(run.path / c.in_the_way);
    if (!c.empty) run.Put(c.in_the_way + "/user's file", "stays");
    ScriptedDialogue dialogue;
    const RunOutcome outcome = RunOn(dialogue, run);
    EXPECT_EQ(outcome, RunOutcome::Failed);
    EXPECT_EQ(dialogue.Error(), c.error);
    EXPECT_EQ(dialogue.calls.size(), 3u) << "found only after the run had started";
    EXPECT_TRUE(std::filesystem::is_directory(run.path / c.in_the_way));
    if (!c.empty) {
      EXPECT_EQ(run.Read(c.in_the_way + "/user's file"), "stays");
    }
    if (c.in_the_way != TemporaryOutputName) {
      EXPECT_FALSE(run.Has(TemporaryOutputName));
    }
    if (c.in_the_way != OutputName) {
      EXPECT_TRUE(run.Read(OutputName) == OldResult) << "lod.lod was changed";
    }
    EXPECT_TRUE(run.Read("a.lod") == run.source) << "the source archive was changed";
  }
}

// A link left under the temporary name was once followed: the new archive went into the file it
// pointed to, and lod.lod became a link to that file. It is the user's, set aside while the run
// works and given back after it.
TEST(FaultInjection, ALinkUnderTheTemporaryNameIsNotWrittenThrough) {
  TestFolder folder;
  RunFolder run(folder.path());
  run.Put("user.dat", "the user's own file");
  std::filesystem::create_symlink("user.dat", run.path / TemporaryOutputName);
  ScriptedDialogue dialogue;
  EXPECT_EQ(RunOn(dialogue, run), RunOutcome::Finished) << dialogue.Error();
  EXPECT_EQ(run.Read("user.dat"), "the user's own file");
  EXPECT_FALSE(std::filesystem::is_symlink(run.path / OutputName));
  EXPECT_TRUE(run.Read(OutputName) == CleanResult()) << "lod.lod is not what a clean run makes";
  EXPECT_TRUE(std::filesystem::is_symlink(run.path / TemporaryOutputName));
  EXPECT_EQ(std::filesystem::read_symlink(run.path / TemporaryOutputName), "user.dat");
}

// The temporary archive is written, indexed and read back through the file the packing made,
// never opened by its name again: a link put under that name while the second "3 Этап" box is up
// is neither written through nor made the new archive, and is not the run's to remove.
TEST(FaultInjection, ALinkPutInPlaceOfTheTemporaryArchiveIsNeitherWrittenNorKept) {
  TestFolder folder;
  RunFolder run(folder.path());
  const std::string user_file(DataAreaStart + 1000, 'u');  // long enough to take an index
  run.Put("user.dat", user_file);
  ScriptedDialogue dialogue;
  int shown = 0;
  dialogue.on_title["3 Этап"] = [&] {
    if (++shown != 2) return;  // the second: packing has finished
    std::filesystem::remove(run.path / TemporaryOutputName);
    std::filesystem::create_symlink("user.dat", run.path / TemporaryOutputName);
  };
  EXPECT_EQ(RunOn(dialogue, run), RunOutcome::Failed);
  EXPECT_EQ(dialogue.Error(),
            "Не удалось заменить файл «lod.lod»: под именем «lod.lod.partial» теперь другой "
            "файл, не новый архив. Остались файлы (1): «lod.lod.partial»: в папке под этим именем "
            "стоит символическая ссылка");
  EXPECT_TRUE(run.Read("user.dat") == user_file) << "the user's file was written";
  EXPECT_EQ(run.Read(OutputName), OldResult);
  EXPECT_TRUE(std::filesystem::is_symlink(run.path / TemporaryOutputName));
}

TEST(FaultInjection, AnOldResultThatCannotBeReplacedStaysAsItWas) {
  TestFolder folder;
  RunFolder run(folder.path());
  Immutable locked{run.path / OutputName};
  if (!locked.set) GTEST_SKIP() << "the file system here has no immutable files for us";
  ScriptedDialogue dialogue;
  ExpectFailedLosingNothing(RunOn(dialogue, run), dialogue, run);
  // The older result is replaced in one rename once the new archive is whole and checked, and
  // that is where it fails; the new archive is taken away again.
  EXPECT_EQ(dialogue.Error(), "Не удалось заменить файл «lod.lod»: " + SystemReason(EPERM));
}

// ---- A compressor that says Z_OK and lies ----

TEST(FaultInjection, ACompressorThatWritesWrongBytesIsCaughtBeforeAnythingIsReplaced) {
  // Each spoils the stream of the first member it is given, then works as zlib does.
  using Spoil =
      std::function<int(std::uint8_t*, unsigned long*, const std::uint8_t*, unsigned long)>;
  struct Case {
    std::string label;
    Spoil spoil;
    std::string error;
  } cases[] = {
      {"a byte flipped in the middle",
       [](std::uint8_t* dest, unsigned long* length, const std::uint8_t* source, unsigned long n) {
         const int result = ZlibCompress(dest, length, source, n);
         dest[*length / 2] ^= 0x40;
         return result;
       },
       "Не удалось проверить новый архив «lod.lod.partial»: элемент 1 «tiles1.pcx»: поток zlib "
       "повреждён: "
       "incorrect data check"},
      {"the stream cut short",
       [](std::uint8_t* dest, unsigned long* length, const std::uint8_t* source, unsigned long n) {
         const int result = ZlibCompress(dest, length, source, n);
         *length -= 3;
         return result;
       },
       "Не удалось проверить новый архив «lod.lod.partial»: элемент 1 «tiles1.pcx»: поток zlib "
       "обрывается, не "
       "дойдя до конца"},
      {"a whole stream of half the bytes",
       [](std::uint8_t* dest, unsigned long* length, const std::uint8_t* source, unsigned long n) {
         return ZlibCompress(dest, length, source, n / 2);
       },
       "Не удалось проверить новый архив «lod.lod.partial»: элемент 1 «tiles1.pcx»: поток "
       "распаковывается в 77500 байтов вместо 155000"},
      {"nothing at all",
       [](std::uint8_t*, unsigned long* length, const std::uint8_t*, unsigned long) {
         *length = 0;
         return Z_OK;
       },
       // The first member is then listed as stored, with none of its bytes written: the index
       // places what follows it 155000 bytes too far, and the third member ends past the file.
       "Не удалось проверить новый архив «lod.lod.partial»: это не LOD-архив или он "
       "повреждён: элемент 3 «sound.wav»: данные за концом файла (до байта 675120 из 520227)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TestFolder folder;
    RunFolder run(folder.path());
    ScriptedDialogue dialogue;
    RunOptions options;
    bool spoiled = false;
    options.threads = 1;
    options.compressor = [&](std::uint8_t* dest, unsigned long* length, const std::uint8_t* source,
                             unsigned long n) {
      if (spoiled) return ZlibCompress(dest, length, source, n);
      spoiled = true;
      return c.spoil(dest, length, source, n);
    };
    ExpectFailedLosingNothing(RunOn(dialogue, run, options), dialogue, run);
    EXPECT_EQ(dialogue.Error(), c.error);
  }
}

}  // namespace
}  // namespace lodrepack
