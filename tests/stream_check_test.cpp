// The test of every stream of an archive: each bad member is told once, in index order, with
// the chunked inflater's reason, and the same with one thread as with several.
#include "archive/stream_check.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/archive_layout.h"
#include "archive/whole_inflate.h"
#include "base/plural.h"
#include "testkit/archive_builder.h"
#include "testkit/demo_archive.h"
#include "testkit/test_folder.h"

namespace lodrepack {

// How a failed expectation shows a bad member.
void PrintTo(const BadMember& member, std::ostream* out) {
  *out << "{" << member.index << ", " << member.reason << "}";
}

namespace {

using testing::ArchiveTable;
using testing::TestFolder;

// Text that compresses well, though not to nothing.
std::string Text(std::size_t length) {
  std::string text;
  text.reserve(length);
  for (std::size_t row = 0; text.size() < length; ++row)
    text += "MAP01 tile row " + std::to_string(row % 1000) + ": grass, water, stone\n";
  text.resize(length);
  return text;
}

// A zlib stream of `content` in stored blocks, a little longer than the content itself.
std::string StoredBlocks(const std::string& content) {
  uLongf length = compressBound(static_cast<uLong>(content.size()));
  std::string stream(length, '\0');
  if (compress2(reinterpret_cast<Bytef*>(stream.data()), &length,
                reinterpret_cast<const Bytef*>(content.data()), static_cast<uLong>(content.size()),
                0) != Z_OK)
    throw std::runtime_error("compress2 failed");
  stream.resize(length);
  return stream;
}

// One member as the archive holds it, and what the test of its stream must say.
struct Member {
  const char* what;
  std::string data;    // its bytes in the archive; none when it shares an earlier member's
  std::uint32_t size;  // its size field
  bool packed;         // its packed size is its data's length; else 0, stored
  std::string reason;  // why it is bad, or empty when it must not be told
  std::optional<std::size_t> shares = std::nullopt;  // the earlier member whose data it points at
};

// The archive of these members, named after their places (M1.PCX, M2.PCX …).
std::string BuildMembers(const std::vector<Member>& members) {
  ArchiveTable table;
  for (std::size_t i = 0; i < members.size(); ++i)
    table.members.push_back(
        {"M" + std::to_string(i + 1) + ".PCX", members[i].shares ? "" : members[i].data, false});
  std::string archive = testing::BuildArchive(table);
  for (std::size_t i = 0; i < members.size(); ++i) {
    const std::size_t holder = members[i].shares.value_or(i);
    const std::uint32_t offset =
        DecodeU32(reinterpret_cast<const std::uint8_t*>(archive.data()) +
                  EntryOffset(static_cast<std::uint32_t>(holder)) + EntryDataOffset);
    const auto length = static_cast<std::uint32_t>(members[holder].data.size());
    const EntryBytes entry =
        EncodeEntry(table.members[i].name, offset, members[i].size, members[i].packed ? length : 0);
    archive.replace(EntryOffset(static_cast<std::uint32_t>(i)), EntrySize,
                    std::string(entry.begin(), entry.end()));
  }
  return archive;
}

// What the test of an archive told: the bad members, what it returned, the progress, and every
// member's stored length, which the progress must come to.
struct Told {
  std::vector<BadMember> bad;
  std::size_t returned = 0;
  std::vector<std::uint64_t> progress;
  std::uint64_t data_bytes = 0;
};

Told TestArchive(const std::string& bytes, unsigned threads) {
  TestFolder folder;
  folder.Write("sprites.lod", bytes);
  File file = File::OpenRead(folder / "sprites.lod");
  const ArchiveIndex index = ReadArchiveIndex(file, {.names = true, .data = true});
  Told told;
  for (const IndexEntry& entry : index.entries) told.data_bytes += StoredLength(entry);
  told.returned = TestStreams(
      file, index, threads, [&told](const BadMember& member) { told.bad.push_back(member); },
      [&told](std::uint64_t done) { told.progress.push_back(done); });
  return told;
}

// Checks what the test told of `bytes`, with one thread and with three: the same every time.
void ExpectTold(const std::string& bytes, const std::vector<BadMember>& expected) {
  for (unsigned threads : {1u, 3u}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    const Told told = TestArchive(bytes, threads);
    EXPECT_EQ(told.bad, expected);
    EXPECT_EQ(told.returned, expected.size());
    ASSERT_FALSE(told.progress.empty());
    EXPECT_TRUE(std::is_sorted(told.progress.begin(), told.progress.end()));
    EXPECT_EQ(told.progress.back(), told.data_bytes);
  }
}

TEST(TestStreams, TellsEveryBadMemberInIndexOrderWithItsReason) {
  const std::string content = Text(100000);
  const auto size = static_cast<std::uint32_t>(content.size());
  const std::string good = testing::Compress(content);
  std::string bad_checksum = good;
  bad_checksum.back() = static_cast<char>(bad_checksum.back() ^ 1);
  std::string bad_block = good;  // the first block's type made 3, which no block has
  bad_block[2] = static_cast<char>(bad_block[2] | 0x06);
  // Longer than the whole inflate takes: inflated, and even as a stream.
  const std::string big = Text(WholeInflateLimit + 4097);
  const auto big_size = static_cast<std::uint32_t>(big.size());
  const std::string big_stream = testing::Compress(big);
  const std::string long_stream = StoredBlocks(big);
  ASSERT_GT(long_stream.size(), WholeInflateLimit);
  std::string long_bad_checksum = long_stream;
  long_bad_checksum.back() = static_cast<char>(long_bad_checksum.back() ^ 1);

  const std::vector<Member> members = {
      {"a good stream", good, size, true, ""},
      {"a stored member", content, size, false, ""},
      {"a wrong checksum", bad_checksum, size, true, "поток zlib повреждён: incorrect data check"},
      {"a stored member holding a damaged stream", bad_checksum,
       static_cast<std::uint32_t>(bad_checksum.size()), false, ""},
      {"a size one byte short", good, size - 1, true,
       "поток распаковывается больше чем в " + Counted(size - 1, nouns::Bytes)},
      {"a size one byte long", good, size + 1, true,
       "поток распаковывается в " + Counted(size, nouns::Bytes) + " вместо " +
           std::to_string(size + 1)},
      {"a stream cut short", good.substr(0, good.size() - 5), size, true,
       "поток zlib обрывается, не дойдя до конца"},
      {"damaged data", bad_block, size, true, "поток zlib повреждён: invalid block type"},
      {"the first member's stream again, before this one's place", "", size, true, "", 0},
      {"an empty member", testing::Compress(""), 0, true, ""},
      {"an inflated size past the whole inflate's", big_stream, big_size, true, ""},
      {"the same, one byte long", "", big_size + 1, true,
       "поток распаковывается в " + Counted(big_size, nouns::Bytes) + " вместо " +
           std::to_string(big_size + 1),
       10},
      {"a stream past the whole inflate's", long_stream, big_size, true, ""},
      {"the same, one byte short", "", big_size - 1, true,
       "поток распаковывается больше чем в " + Counted(big_size - 1, nouns::Bytes), 12},
      {"a long stream with a wrong checksum", long_bad_checksum, big_size, true,
       "поток zlib повреждён: incorrect data check"},
      {"a good stream after all these", good, size, true, ""},
  };
  std::vector<BadMember> expected;
  std::string legend = "members:";
  for (std::size_t i = 0; i < members.size(); ++i) {
    legend += "\n  " + std::to_string(i) + " " + members[i].what;
    if (!members[i].reason.empty()) expected.push_back({i, members[i].reason});
  }
  SCOPED_TRACE(legend);
  ExpectTold(BuildMembers(members), expected);
}

// A generated archive of a few hundred members, stored and compressed ones mixed: all good as
// built, then with every seventh stream's checksum broken, each of them told.
TEST(TestStreams, FindsEveryBrokenStreamOfAGeneratedArchive) {
  const ArchiveTable table = demo::MakeArchive(demo::FindProfile("demo"));
  const std::string archive = testing::BuildArchive(table);
  ExpectTold(archive, {});

  std::string broken = archive;
  std::vector<BadMember> expected;
  std::size_t streams = 0;
  for (std::uint32_t i = 0; i < table.members.size(); ++i) {
    const IndexEntry entry = DecodeEntryAt(
        {reinterpret_cast<const std::uint8_t*>(broken.data()) + HeaderSize, EntrySize * (i + 1)},
        i);
    if (entry.packed_size == 0 || streams++ % 7 != 0) continue;
    char& last = broken[entry.data_offset + entry.packed_size - 1];
    last = static_cast<char>(last ^ 1);
    expected.push_back({i, "поток zlib повреждён: incorrect data check"});
  }
  ASSERT_GT(expected.size(), 10u);
  ExpectTold(broken, expected);
}

}  // namespace
}  // namespace lodrepack
