// Comparing two archives' contents, or an archive's and a folder's: the differences told in A's
// order then B's, members of the same content equal however each side holds them, and a damaged
// stream refused by its member.
#include "archive/archive_compare.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "archive/memory_budget.h"
#include "testkit/archive_builder.h"
#include "testkit/expect_fault.h"
#include "testkit/test_folder.h"

namespace lodrepack {

// How a failed expectation shows a difference.
void PrintTo(const MemberDifference& found, std::ostream* out) {
  static constexpr const char* kinds[] = {"only in A", "only in B", "content"};
  *out << "{" << kinds[static_cast<int>(found.kind)] << ", " << found.shown << ", " << found.size_a
       << ", " << found.size_b << "}";
}

// Named, for the test programs are built as one unit: these names stay this file's.
namespace compare_test {

using Kind = MemberDifference::Kind;
using testing::MemberRow;
using testing::TestFolder;

// Text that compresses well, though not to nothing.
std::string Text(std::size_t length, char mark = 'a') {
  std::string text;
  text.reserve(length);
  for (std::size_t row = 0; text.size() < length; ++row)
    text += std::string("tile ") + mark + " row " + std::to_string(row % 997) + ": grass, water\n";
  text.resize(length);
  return text;
}

// The same text with one byte changed at `at`.
std::string Changed(std::string text, std::size_t at) {
  text[at] = static_cast<char>(text[at] ^ 0x20);
  return text;
}

// One side: an archive built from its members (each stored or compressed as its row says), or a
// folder holding each member as a file.
struct Side {
  bool folder = false;
  std::vector<MemberRow> members;
  std::optional<std::size_t> spoilt = std::nullopt;  // a member whose stream's checksum is broken
};

Side Archive(std::vector<MemberRow> members, std::optional<std::size_t> spoilt = std::nullopt) {
  return {false, std::move(members), spoilt};
}
Side Folder(std::vector<MemberRow> members) { return {true, std::move(members), std::nullopt}; }

// Puts the side in the test's folder, as "NAME.lod" or the folder NAME; returns its path.
std::filesystem::path Place(const TestFolder& folder, const std::string& name, const Side& side) {
  if (side.folder) {
    std::filesystem::create_directory(folder / name);
    for (const MemberRow& member : side.members)
      folder.Write(name + "/" + member.name, member.content);
    return folder / name;
  }
  std::string archive = testing::BuildArchive({side.members});
  if (side.spoilt) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(archive.data());
    const std::uint64_t entry = EntryOffset(static_cast<std::uint32_t>(*side.spoilt));
    const std::uint32_t offset = DecodeU32(bytes + entry + EntryDataOffset);
    const std::uint32_t packed = DecodeU32(bytes + entry + EntryPackedSizeOffset);
    char& last = archive[offset + packed - 1];
    last = static_cast<char>(last ^ 1);
  }
  folder.Write(name + ".lod", archive);
  return folder / (name + ".lod");
}

struct Row {
  const char* what;
  Side a;
  Side b;
  std::vector<MemberDifference> differences;  // in the order told
  std::size_t members = 0;                    // of either side, counted once
  std::string fault = {};                     // how the comparison's fault ends, when it must fail
};

// How many rows the table has: the suite is instantiated with this count, so that the rows, and
// their large members, are made only by the program that runs them.
constexpr std::size_t RowCount = 16;

const std::vector<Row>& Rows() {
  static const std::string small = Text(3000);
  static const std::string other = Text(3000, 'b');
  static const std::string large = Text(WholeMemberLimit + 100000);
  static const std::vector<Row> rows = {
      {"equal archives, one member stored in one and compressed in the other",
       Archive({{"A.TXT", small, false}, {"B.PCX", other, true}, {"E.DEF", "", true}}),
       Archive({{"a.txt", small, true}, {"B.PCX", other, false}, {"e.def", "", false}}),
       {},
       3},
      {"only in A",
       Archive({{"A.TXT", small}, {"B.PCX", other, true}}),
       Archive({{"A.TXT", small, true}}),
       {{Kind::OnlyInA, "B.PCX", 3000, 0}},
       2},
      {"only in B",
       Archive({{"A.TXT", small}}),
       Archive({{"Z.PCX", other, true}, {"a.txt", small}}),
       {{Kind::OnlyInB, "Z.PCX", 0, 3000}},
       2},
      {"different contents, with both sizes",
       Archive({{"A.TXT", small, true}, {"B.PCX", small, true}, {"C.MSK", small}}),
       Archive({{"A.TXT", small + "x", true},
                {"B.PCX", Changed(small, 2999), false},
                {"C.MSK", Changed(small, 0), true}}),
       {{Kind::Content, "A.TXT", 3000, 3001},
        {Kind::Content, "B.PCX", 3000, 3000},
        {Kind::Content, "C.MSK", 3000, 3000}},
       3},
      {"A's order, then what only B holds in B's order",
       Archive({{"Q.TXT", small}, {"M.PCX", other}, {"K.DEF", small}}),
       Archive({{"M.PCX", small}, {"Z.TXT", other}, {"B.TXT", small}, {"k.def", small}}),
       {{Kind::OnlyInA, "Q.TXT", 3000, 0},
        {Kind::Content, "M.PCX", 3000, 3000},
        {Kind::OnlyInB, "Z.TXT", 0, 3000},
        {Kind::OnlyInB, "B.TXT", 0, 3000}},
       5},
      {"an archive and a folder of its members",
       Archive({{"A.TXT", small, true}, {"B.PCX", other}, {"E.DEF", "", true}}),
       Folder({{"a.txt", small}, {"B.PCX", other}, {"E.DEF", ""}}),
       {},
       3},
      {"an archive and a folder, in the folder's sorted order",
       Archive({{"A.TXT", small, true}, {"B.PCX", other}}),
       Folder({{"z.txt", small}, {"b.pcx", small}, {"c.txt", other}}),
       {{Kind::OnlyInA, "A.TXT", 3000, 0},
        {Kind::Content, "B.PCX", 3000, 3000},
        {Kind::OnlyInB, "c.txt", 0, 3000},
        {Kind::OnlyInB, "z.txt", 0, 3000}},
       4},
      {"a folder and an archive",
       Folder({{"b.pcx", other}, {"a.txt", small}}),
       Archive({{"A.TXT", small, true}, {"B.PCX", small + "y", true}}),
       {{Kind::Content, "b.pcx", 3000, 3001}},
       2},
      {"large members, stored in one and compressed in the other",
       Archive({{"BIG.PCX", large, false}, {"HUGE.TXT", large, true}}),
       Archive({{"BIG.PCX", large, true}, {"HUGE.TXT", large, true}}),
       {},
       2},
      {"large members differing near their end, or stored alike and differing in one byte",
       Archive({{"BIG.PCX", large, true}, {"ALSO.PCX", large}}),
       Archive({{"BIG.PCX", Changed(large, large.size() - 10), false},
                {"ALSO.PCX", Changed(large, 5), false}}),
       {{Kind::Content, "BIG.PCX", large.size(), large.size()},
        {Kind::Content, "ALSO.PCX", large.size(), large.size()}},
       2},
      {"a large member and its file",
       Archive({{"BIG.PCX", large, true}}),
       Folder({{"big.pcx", large}}),
       {},
       1},
      {"a damaged stream",
       Archive({{"A.TXT", small, true}, {"B.PCX", other, true}}, 1),
       Archive({{"A.TXT", small}, {"B.PCX", other}}),
       {},
       0,
       "«a.lod»: элемент 2 «B.PCX»: поток zlib повреждён: incorrect data check"},
      {"a damaged stream in B, the same stream as A's but for it",
       Archive({{"A.TXT", small, true}}),
       Archive({{"A.TXT", small, true}}, 0),
       {},
       0,
       "«b.lod»: элемент 1 «A.TXT»: поток zlib повреждён: incorrect data check"},
      {"a damaged stream of a member only A holds",
       Archive({{"A.TXT", small}, {"B.PCX", other, true}}, 1),
       Archive({{"A.TXT", small}}),
       {},
       0,
       "«a.lod»: элемент 2 «B.PCX»: поток zlib повреждён: incorrect data check"},
      {"a damaged stream of a size the other side's is not",
       Archive({{"A.TXT", small, true}}, 0),
       Folder({{"a.txt", "short"}}),
       {},
       0,
       "«a.lod»: элемент 1 «A.TXT»: поток zlib повреждён: incorrect data check"},
      {"a damaged large stream",
       Archive({{"BIG.PCX", large, true}}, 0),
       Folder({{"big.pcx", large}}),
       {},
       0,
       "«a.lod»: элемент 1 «BIG.PCX»: поток zlib повреждён: incorrect data check"},
  };
  return rows;
}

class CompareContentsTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(CompareContentsTest, TellsEachDifferenceOnce) {
  ASSERT_EQ(Rows().size(), RowCount);
  const Row& row = Rows()[GetParam()];
  SCOPED_TRACE(row.what);
  TestFolder folder;
  ComparedSide a(Place(folder, "a", row.a));
  ComparedSide b(Place(folder, "b", row.b));
  EXPECT_EQ(a.folder(), row.a.folder);
  std::vector<MemberDifference> told;
  ComparisonCounts counts;
  const std::string fault = testing::FaultText([&] {
    counts =
        CompareContents(a, b, [&told](const MemberDifference& found) { told.push_back(found); });
  });
  if (!row.fault.empty()) {
    EXPECT_TRUE(fault.starts_with("Не удалось проверить архив ")) << fault;
    EXPECT_TRUE(fault.ends_with(row.fault)) << fault;
    return;
  }
  EXPECT_EQ(fault, "");
  EXPECT_EQ(told, row.differences);
  EXPECT_EQ(counts.differences, row.differences.size());
  EXPECT_EQ(counts.members, row.members);
}

INSTANTIATE_TEST_SUITE_P(Rows, CompareContentsTest, ::testing::Range<std::size_t>(0, RowCount));

TEST(ComparedSide, RefusesWhatCannotBeRead) {
  TestFolder folder;
  EXPECT_EQ(testing::FaultText([&] { ComparedSide side(folder / "missing.lod"); }),
            "Не удалось открыть «" + DisplayPath(folder / "missing.lod") +
                "»: такого файла или папки нет");
  folder.Write("cut.lod", "LOD");
  EXPECT_TRUE(testing::FaultText([&] {
                ComparedSide side(folder / "cut.lod");
              }).starts_with("Не удалось проверить архив «cut.lod»: это не LOD-архив"));
}

}  // namespace compare_test
}  // namespace lodrepack
