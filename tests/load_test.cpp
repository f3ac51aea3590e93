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
  for (std::uint32_t i = 0; i < IndexCapacity; ++i) {
    std::string digits = std::to_string(i);
    std::string content(i % 301, static_cast<char>('a' + i % 26));
    for (std::size_t k = 0; k < content.size(); k += 7)
      content[k] = static_cast<char>(i >> (k % 13));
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

  const std::string lod = folder.Read("lod.lod");
  ASSERT_GE(lod.size(), DataAreaStart);
  EXPECT_EQ(lod.substr(0, HeaderSize), source.substr(0, HeaderSize));
  std::uint64_t offset = DataAreaStart;
  int wrong = 0;
  for (std::uint32_t i = 0; i < IndexCapacity && wrong < 5; ++i) {
    const auto& member = table.members[i];
    EntryBytes bytes;
    std::copy_n(lod.begin() + static_cast<std::ptrdiff_t>(EntryOffset(i)), EntrySize,
                bytes.begin());
    const IndexEntry entry = DecodeEntry(bytes);
    const std::string lower = LowerName(member.name);
    std::string stored;
    if (entry.data_offset == offset && entry.size == member.content.size() &&
        StoredName(entry.name) == lower) {
      if (IsPacked(lower)) {
        stored = testing::Inflate(lod.substr(entry.data_offset, entry.packed_size), entry.size);
        offset += entry.packed_size;
      } else {
        stored = entry.packed_size == 0 ? lod.substr(entry.data_offset, entry.size) : "";
        offset += entry.size;
      }
    }
    if (stored != member.content) {
      ADD_FAILURE() << "entry " << i + 1 << " (" << member.name << ") is not the member";
      ++wrong;
    }
  }
  EXPECT_EQ(lod.size(), offset);
}

}  // namespace
}  // namespace lodrepack
