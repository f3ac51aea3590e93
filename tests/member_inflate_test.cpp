// Inflating a member's stream: whole, in one piece, where the stream and its content fit; in
// chunks where they do not, or where the whole inflate says no, and then with zlib's reason. A
// stream held in memory and one read as it is needed come to the same.
#include "archive/member_inflate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/file.h"
#include "base/plural.h"
#include "testkit/archive_builder.h"

namespace lodrepack {
namespace {

// Reads `stream` in order, noting the length of each read.
MemberInflater::Read ReadFrom(const std::string& stream, std::vector<std::size_t>& reads) {
  return [&stream, &reads, given = std::size_t{0}](std::span<std::uint8_t> into) mutable {
    ASSERT_LE(given + into.size(), stream.size());
    std::copy_n(stream.begin() + static_cast<long>(given), into.size(), into.begin());
    given += into.size();
    reads.push_back(into.size());
  };
}

TEST(MemberInflater, InflatesWholeWhereItFitsAndInChunksToSayWhy) {
  std::string content;
  for (std::size_t i = 0; content.size() < 200000; ++i)
    content += "MAP02 row " + std::to_string(i * 7919 % 100003) + "\n";
  const std::string good = testing::Compress(content);
  std::string bad_checksum = good;
  bad_checksum.back() = static_cast<char>(bad_checksum.back() ^ 1);
  const std::size_t size = content.size();

  struct Case {
    const char* what;
    const std::string& stream;
    std::size_t size;
    std::size_t room;  // the inflater's room for a member inflated whole
    bool whole;        // given in one piece
    std::string problem;
  } cases[] = {
      {"a stream that fits", good, size, size, true, ""},
      {"a member one byte larger than the room", good, size, size - 1, false, ""},
      {"a stream the whole inflate turns down", bad_checksum, size, size, false,
       "поток zlib повреждён: incorrect data check"},
      {"a size one byte short, which the whole inflate turns down too", good, size - 1, size - 1,
       false, "поток распаковывается больше чем в " + Counted(size - 1, nouns::Bytes)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto member_size = static_cast<std::uint32_t>(c.size);
    std::vector<std::string> pieces;
    const MemberInflater::Output gather = [&pieces](std::span<const std::uint8_t> bytes) {
      pieces.emplace_back(bytes.begin(), bytes.end());
    };
    MemberInflater held(c.room);
    EXPECT_EQ(held.Inflate(AsBytes(c.stream), member_size, gather), c.problem);
    const std::vector<std::string> held_pieces = pieces;

    // Read as it is needed: at once when it fits, else a chunk at a time.
    pieces.clear();
    std::vector<std::size_t> reads;
    MemberInflater reading(c.room);
    EXPECT_EQ(reading.Inflate(static_cast<std::uint32_t>(c.stream.size()),
                              ReadFrom(c.stream, reads), member_size, gather),
              c.problem);
    EXPECT_EQ(pieces, held_pieces) << "read as needed, it gave other pieces";
    if (c.room >= c.size)
      EXPECT_EQ(reads, std::vector<std::size_t>{c.stream.size()}) << "not read at once";
    else
      for (std::size_t length : reads) EXPECT_LE(length, ChunkInflater::ChunkBytes);

    EXPECT_EQ(held_pieces.size() == 1, c.whole);
    if (c.problem.empty()) {
      std::string inflated;
      for (const std::string& piece : held_pieces) inflated += piece;
      EXPECT_TRUE(inflated == content) << "not the content";
    }
  }
}

}  // namespace
}  // namespace lodrepack
