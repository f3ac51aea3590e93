#include "archive/stream_inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

#include "base/file.h"
#include "base/plural.h"
#include "testkit/archive_builder.h"

namespace lodrepack {
namespace {

// Bytes that do not compress, so that the stream spans several input chunks too.
std::string Noise(std::size_t length) {
  std::mt19937 random(7);
  std::string bytes(length, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

// What the inflater makes of `stream` as it asks for the stream a chunk at a time and gives the
// content in chunks: its problem, the content it gave, and how much of the stream it asked for.
struct Inflated {
  std::string problem;
  std::string output;
  std::size_t given = 0;
};
Inflated InflateInChunks(ChunkInflater& inflater, const std::string& stream, std::uint32_t size) {
  Inflated inflated;
  const ChunkInflater::Input input = [&](std::uint32_t length) {
    EXPECT_LE(length, ChunkInflater::ChunkBytes);
    EXPECT_LE(inflated.given + length, stream.size()) << "asked past the stream's length";
    const auto chunk = AsBytes(stream).subspan(inflated.given, length);
    inflated.given += length;
    return chunk;
  };
  const ChunkInflater::Output gather = [&inflated](std::span<const std::uint8_t> bytes) {
    EXPECT_LE(bytes.size(), ChunkInflater::ChunkBytes);
    inflated.output.append(bytes.begin(), bytes.end());
  };
  inflated.problem =
      inflater.Inflate(static_cast<std::uint32_t>(stream.size()), input, size, gather);
  return inflated;
}

// The same, taking the content a piece at a time; `given` stays 0.
Inflated TakePieceByPiece(ChunkInflater& inflater, const std::string& stream, std::uint32_t size) {
  Inflated inflated;
  inflater.Start(AsBytes(stream), size);
  for (auto piece = inflater.Next(); !piece.empty(); piece = inflater.Next())
    inflated.output.append(piece.begin(), piece.end());
  inflated.problem = inflater.problem();
  return inflated;
}

TEST(ChunkInflater, SaysWhyAStreamIsNotExactlyItsSize) {
  const std::string content = Noise(150000) + std::string(100000, 'z');
  const std::string good = testing::Compress(content);
  ASSERT_GT(good.size(), 2 * std::size_t{ChunkInflater::ChunkBytes});
  std::string bad_checksum = good;
  bad_checksum.back() = static_cast<char>(bad_checksum.back() ^ 1);
  std::string bad_header = good;
  bad_header[0] = 0;

  struct Case {
    const char* what;
    std::string stream;
    std::size_t size;
    std::string problem;
  };
  const Case cases[] = {
      {"a good stream", good, content.size(), ""},
      {"an empty member", testing::Compress(""), 0, ""},
      {"one byte more than its size", good, content.size() - 1,
       "поток распаковывается больше чем в 249999 байтов"},
      {"one byte less than its size", good, content.size() + 1,
       "поток распаковывается в 250000 байтов вместо 250001"},
      {"a stream cut short", good.substr(0, good.size() - 5), content.size(),
       "поток zlib обрывается, не дойдя до конца"},
      {"a byte after the stream", good + "x", content.size(),
       "поток кончается раньше своей длины (" + Counted(good.size(), nouns::Bytes) + " из " +
           std::to_string(good.size() + 1) + ")"},
      {"a wrong checksum", bad_checksum, content.size(),
       "поток zlib повреждён: incorrect data check"},
      {"a wrong header", bad_header, content.size(),
       "поток zlib повреждён: incorrect header check"},
      {"a preset dictionary", testing::CompressWithDictionary(content), content.size(),
       "поток zlib повреждён: need dictionary"},
      {"no stream at all", "", 0, "поток zlib обрывается, не дойдя до конца"},
      {"a good stream after all these", good, content.size(), ""},
  };
  // One inflater for all the cases, as callers keep one: a stream that failed leaves nothing
  // behind for the next.
  ChunkInflater inflater;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto size_field = static_cast<std::uint32_t>(c.size);
    const Inflated inflated = InflateInChunks(inflater, c.stream, size_field);
    EXPECT_EQ(inflated.problem, c.problem);
    EXPECT_LE(inflated.output.size(), c.size) << "gave more than its size";
    if (c.problem.empty()) {
      EXPECT_EQ(inflated.given, c.stream.size());
      EXPECT_TRUE(inflated.output == content.substr(0, c.size)) << "not the content";
    }
    // A stream in memory, its output let go, is judged alike.
    EXPECT_EQ(inflater.Inflate(AsBytes(c.stream), size_field), c.problem);
    // And taken a piece at a time, it gives what it gave all at once, and says the same.
    const Inflated pieces = TakePieceByPiece(inflater, c.stream, size_field);
    EXPECT_EQ(pieces.problem, c.problem);
    EXPECT_TRUE(pieces.output == inflated.output) << "not what it gave all at once";
  }
}

}  // namespace
}  // namespace lodrepack
