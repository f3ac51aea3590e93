// A full index: 10000 members, the most the new archive holds, repacked and checked entry by
// entry. Speed and memory are measured by bench/load_check, not here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archive_layout.h"
#include "archive/member_names.h"
#include "run/analysis_stage.h"
#include "run/repack_run.h"
#include "testkit/archive_builder.h"
#include "testkit/repacked_archive.h"
#include "testkit/scripted_dialogue.h"
#include "testkit/test_folder.h"

namespace lodrepack {
namespace {

using testing::ArchiveTable;
using testing::BuildArchive;
using testing::ScriptedDialogue;
using testing::TestFolder;

TEST(Load, AFullIndexOf10000SmallMembersIsRepackedEntryByEntry) {
  static constexpr const char* Extensions[] = {".PCX", ".def", ".WAV", ".txt", ".msk", ".bin"};
  ArchiveTable table;
  // One member per index slot, so the index is filled to its capacity with nothing to spare.
  for (std::uint32_t i = 0; i < IndexCapacity; ++i) {
    std::string digits = std::to_string(i);
    // Sizes cycle from 0 to 300 bytes, so the member at i = 0 is empty; i = 302 gives a single
    // 'q'.
    std::string content(i % 301, static_cast<char>('a' + i % 26));
    // Every seventh byte becomes i shifted right by k % 13 bits (i = 300, k = 7 gives 2), so
    // contents differ between members and hold bytes that are not letters.
    for (std::size_t k = 0; k < content.size(); k += 7)
      content[k] = static_cast<char>(i >> (k % 13));
    // Names are zero-padded to five digits, e.g. i = 42 gives "M00042.PCX"; the flag is set on
    // every third member.
    table.members.push_back({"M" + std::string(5 - digits.size(), '0') + digits + Extensions[i % 6],
                             content, i % 3 == 0});
  }
  const std::string source = BuildArchive(table);
  TestFolder folder;
  folder.Write("full.lod", source);
  ScriptedDialogue dialogue;
  dialogue.archive = folder / "full.lod";
  ASSERT_EQ(RepackRun(dialogue), RunOutcome::Finished) << dialogue.Error();
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"full.lod", "lod.lod"}));
  EXPECT_TRUE(folder.Read("full.lod") == source) << "the source archive was changed";

  // An empty list means every entry matched the table.
  EXPECT_EQ(testing::RepackedArchiveProblems(folder.Read("lod.lod"), table),
            std::vector<std::string>{});
}

}  // namespace
}  // namespace lodrepack
