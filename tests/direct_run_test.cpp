// The run with its members taken from the source archive itself: no unpacker, no member file and
// no work file in the folder, and the very "lod.lod" the unpacker's run makes.
#include <gtest/gtest.h>

#include <random>

#include "archive/archive_layout.h"
#include "archive/memory_budget.h"
#include "run/repack_run.h"
#include "testkit/archive_builder.h"
#include "testkit/scripted_dialogue.h"
#include "testkit/test_folder.h"

namespace lodrepack {
namespace {

using testing::ArchiveTable;
using testing::BuildArchive;
using testing::ScriptedDialogue;
using testing::TestFolder;

// Small members of every kind beside members too big to be held whole: compressed here from a
// stored and from a compressed source member, carried as a stream, copied as they are.
ArchiveTable EveryKind() {
  std::string big(WholeMemberLimit + 4096, '\0');
  for (std::size_t i = 0; i < big.size(); ++i)
    big[i] = static_cast<char>("sprite"[i % 6] + i / 65536);
  std::string noise(WholeMemberLimit + PieceBytes / 2, '\0');
  std::mt19937 random(5);
  for (char& c : noise) c = static_cast<char>(random());
  return {{{"TILES1.PCX", std::string(5000, 'x') + "end", true},
           {"sound.wav", "RIFF....WAVEfmt not packed", false},
           {"abcdefgh.def", std::string(300, '\7'), false},
           {"EMPTY.TXT", "", false},
           {"ab.txt.bak", "carried over unchanged", true},
           {"huge.def", big, true},
           {"stored.pcx", noise, false},
           {"noise.wav", noise, true},
           {"plain.wav", big, false},
           {"x.pal", std::string(768, '\1'), false, 400000}}};
}

struct Made {
  RunOutcome outcome;
  std::string lod;  // the new archive, or "" when there is none
  ScriptedDialogue dialogue;
};

Made RepackWith(TestFolder& folder, MemberSource members, unsigned threads) {
  Made made;
  made.dialogue.archive = folder / "a.lod";
  made.outcome = RepackRun(made.dialogue, {.members = members, .threads = threads});
  if (folder.Has("lod.lod")) made.lod = folder.Read("lod.lod");
  return made;
}

// The "lod.lod" the unpacker's run makes of the archive.
std::string UnpackersLod(const std::string& archive) {
  TestFolder unpacked;
  unpacked.Write("a.lod", archive);
  const Made made = RepackWith(unpacked, MemberSource::UnpackedFiles, 2);
  EXPECT_EQ(made.outcome, RunOutcome::Finished) << made.dialogue.Error();
  return made.lod;
}

TEST(DirectRun, MakesTheUnpackersArchiveByteForByteAndNoFileBesideIt) {
  const std::string archive = BuildArchive(EveryKind());
  const std::string expected = UnpackersLod(archive);
  for (unsigned threads : {1u, 2u}) {
    SCOPED_TRACE(threads);
    TestFolder folder;
    folder.Write("a.lod", archive);
    // A user's file under a member's name is not in a run's way that writes no member file.
    folder.Write("tiles1.pcx", "the user's own");
    const Made direct = RepackWith(folder, MemberSource::SourceArchive, threads);
    ASSERT_EQ(direct.outcome, RunOutcome::Finished) << direct.dialogue.Error();
    EXPECT_TRUE(direct.lod == expected) << "not the unpacker's run's archive";
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"a.lod", "lod.lod", "tiles1.pcx"}));
    EXPECT_EQ(folder.Read("tiles1.pcx"), "the user's own");
    for (const auto& call : direct.dialogue.calls) {
      EXPECT_NE(call.operation, "LaunchMinimized");
      EXPECT_NE(call.title, "1 Этап");
      EXPECT_NE(call.title, "2 Этап");
    }
  }
}

// A source stream that is not good ends the run before anything is placed, naming the member,
// whether it is inflated whole or a piece at a time; so does a stop. The folder is as it was.
TEST(DirectRun, ABadSourceStreamOrAStopLeavesTheFolderAsItWas) {
  const ArchiveTable small{{{"a.txt", "first"}, {"BAD.PCX", std::string(9000, 'b'), true}}};
  ArchiveTable large = small;
  large.members[1].content = std::string(WholeMemberLimit + 10, 'b');
  for (const ArchiveTable* table : std::vector<const ArchiveTable*>{&small, &large}) {
    std::string archive = BuildArchive(*table);
    // The stream's last byte, its checksum's, spoiled.
    archive.back() = static_cast<char>(archive.back() ^ 0x55);
    for (unsigned threads : {1u, 2u}) {
      SCOPED_TRACE(threads);
      TestFolder folder;
      folder.Write("a.lod", archive);
      const Made made = RepackWith(folder, MemberSource::SourceArchive, threads);
      EXPECT_EQ(made.outcome, RunOutcome::Failed);
      EXPECT_NE(made.dialogue.Error().find("«BAD.PCX»"), std::string::npos)
          << made.dialogue.Error();
      EXPECT_EQ(folder.Names(), std::vector<std::string>{"a.lod"});
    }
  }
  TestFolder folder;
  folder.Write("a.lod", BuildArchive(EveryKind()));
  folder.Write("lod.lod", "an older result");
  ScriptedDialogue dialogue;
  dialogue.archive = folder / "a.lod";
  dialogue.on_title["3 Этап"] = [&dialogue] { dialogue.stop = true; };
  EXPECT_EQ(RepackRun(dialogue, {.members = MemberSource::SourceArchive}), RunOutcome::Stopped);
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"a.lod", "lod.lod"}));
  EXPECT_EQ(folder.Read("lod.lod"), "an older result");
}

// Into another folder: the very archive the unpacker's run makes, under the name asked for there,
// and nothing else written in either folder; a stop leaves the older file there as it was.
TEST(DirectRun, IntoAnotherFolderMakesTheSameArchiveAndTouchesNothingElse) {
  const std::string archive = BuildArchive(EveryKind());
  const std::string expected = UnpackersLod(archive);
  TestFolder folder;
  TestFolder other;
  folder.Write("a.lod", archive);
  other.Write("a.lod", "an older result");
  RunReport report;
  const RunOptions into_other{
      .members = MemberSource::SourceArchive, .output = other / "a.lod", .report = &report};
  for (const bool stopped : {true, false}) {
    SCOPED_TRACE(stopped ? "stopped" : "finished");
    ScriptedDialogue dialogue;
    dialogue.archive = folder / "a.lod";
    dialogue.on_title["3 Этап"] = [&] { dialogue.stop = stopped; };
    EXPECT_EQ(RepackRun(dialogue, into_other), stopped ? RunOutcome::Stopped : RunOutcome::Finished)
        << dialogue.Error();
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"a.lod"});
    EXPECT_TRUE(folder.Read("a.lod") == archive);
    EXPECT_EQ(other.Names(), std::vector<std::string>{"a.lod"});
  }
  EXPECT_TRUE(other.Read("a.lod") == expected) << "not the unpacker's run's archive";
  // The summary names it by the path asked for, not by a name that seems the archive's own.
  EXPECT_EQ(report.output, other / "a.lod");
}

}  // namespace
}  // namespace lodrepack
