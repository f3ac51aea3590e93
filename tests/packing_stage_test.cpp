#include "run/packing_stage.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include "run/repack_run.h"
#include "testkit/archive_builder.h"
#include "testkit/box_texts.h"
#include "testkit/demo_archive.h"
#include "testkit/scripted_dialogue.h"
#include "testkit/test_folder.h"

namespace lodrepack {
namespace {

using testing::BuildArchive;
using testing::ScriptedDialogue;
using testing::TestFolder;

// Runs a whole repack of `archive` with the given threads and returns the new archive.
std::string Repack(const std::string& archive, unsigned threads, RunOptions options = {}) {
  TestFolder folder;
  folder.Write("a.lod", archive);
  ScriptedDialogue dialogue;
  dialogue.archive = folder / "a.lod";
  options.threads = threads;
  EXPECT_EQ(RepackRun(dialogue, options), RunOutcome::Finished) << dialogue.Error();
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"a.lod", "lod.lod"}));
  return folder.Read("lod.lod");
}

TEST(PackingStage, ThreadsMakeTheSameArchiveByteForByte) {
  for (const char* profile : {"demo", "few-big"}) {
    SCOPED_TRACE(profile);
    auto table = demo::MakeArchive(demo::FindProfile(profile), 7);
    for (auto& member : table.members)
      member.content.resize(std::min<std::size_t>(member.content.size(), 3 << 20));
    const std::string archive = BuildArchive(table);
    const std::string one = Repack(archive, 1);
    EXPECT_EQ(Repack(archive, 2), one);
    EXPECT_EQ(Repack(archive, 5), one);
  }
}

// With members read ahead and compressed out of turn, in groups, the first failure in list order
// is the one reported, as with one thread: a compression warning, a fault the compressor throws
// in a worker, or a member file that cannot be read. Members before the failing one were packed
// and their files deleted; the run then removes it and those after it, so that only the source
// archive is left.
TEST(PackingStage, FailuresComeInListOrderWhateverTheThreads) {
  testing::ArchiveTable table;
  for (int i = 0; i < 40; ++i)
    table.members.push_back(
        {"m" + std::to_string(i) + ".pcx", std::string(1000 + i, static_cast<char>('a' + i % 7))});
  const std::string archive = BuildArchive(table);
  struct Case {
    const char* what;
    Compressor compressor;
    RunOutcome outcome;
    testing::Call last;
  };
  const Case cases[] = {
      // Member 21 fails to compress; member 31's file goes before packing starts.
      {"a compression warning",
       [](std::uint8_t* dest, unsigned long* length, const std::uint8_t* source, unsigned long n) {
         return n == 1020 ? Z_BUF_ERROR : ZlibCompress(dest, length, source, n);
       },
       RunOutcome::CompressionFailed,
       {"Warn", "Compression Error", "Buffer too small"}},
      // Member 11 throws; member 31 would give a warning.
      {"a thrown fault",
       [](std::uint8_t* dest, unsigned long* length, const std::uint8_t* source, unsigned long n) {
         if (n == 1010) throw std::bad_alloc();
         return n == 1030 ? Z_BUF_ERROR : ZlibCompress(dest, length, source, n);
       },
       RunOutcome::Failed,
       {"Warn", "Ошибка", "Не хватает памяти для работы с архивом «a.lod»"}},
      // Nothing fails to compress; member 31's file cannot be read.
      {"a member file gone",
       ZlibCompress,
       RunOutcome::Failed,
       {"Warn", "Ошибка",
        std::string("Не удалось открыть файл «m30.pcx»: ") + testing::NoSuchFile()}},
  };
  for (const Case& c : cases) {
    for (unsigned threads : {1u, 3u}) {
      SCOPED_TRACE(std::string(c.what) + ", threads " + std::to_string(threads));
      TestFolder folder;
      folder.Write("a.lod", archive);
      ScriptedDialogue dialogue;
      dialogue.archive = folder / "a.lod";
      bool removed = false;
      dialogue.on_title["3 Этап"] = [&] {
        if (!removed) std::filesystem::remove(folder / "m30.pcx");
        removed = true;
      };
      RunOptions options;
      options.threads = threads;
      options.compressor = c.compressor;
      EXPECT_EQ(RepackRun(dialogue, options), c.outcome);
      EXPECT_EQ(dialogue.calls.back(), c.last);
      // The members packed and those not yet packed are gone alike: a run that does not
      // finish leaves the folder as it was.
      EXPECT_EQ(folder.Names(), std::vector<std::string>{"a.lod"});
    }
  }
}

}  // namespace
}  // namespace lodrepack
