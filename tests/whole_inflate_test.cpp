/*
 * Checks that WholeInflater::Inflate returns true only for one complete compressed stream whose
 * output exactly fills the room given, and false for a stream that is cut, padded, altered or
 * absent. Every case runs through one shared inflater, so the last case, a good stream again, also
 * checks that the failures before it left nothing behind.
 */
#include "archive/whole_inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "testkit/archive_builder.h"

namespace lodrepack {
namespace {

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(WholeInflate, SaysYesOnlyForOneWholeStreamOfExactlyTheRoomGiven) {
  std::string content;
  // 40000 chars from an 11-char pattern, raised by one every 997 chars (i=997 turns 'L' into 'M'),
  // so the stream is large and not trivially repetitive.
  for (int i = 0; i < 40000; ++i) content += static_cast<char>("LOD member "[i % 11] + i / 997);
  const std::string good = testing::Compress(content);
  std::string flipped = good;
  flipped[good.size() / 2] = static_cast<char>(flipped[good.size() / 2] ^ 0x10);
  std::string bad_checksum = good;
  // Altering only the last byte leaves the data intact, so just the end check can fail.
  bad_checksum.back() = static_cast<char>(bad_checksum.back() ^ 1);

  struct Case {
    const char* what;
    std::string stream;
    std::size_t room;
    bool yes;
  };
  const Case cases[] = {
      {"a good stream", good, content.size(), true},
      {"an empty member", testing::Compress(""), 0, true},
      {"room for one byte less", good, content.size() - 1, false},
      {"room for one byte more", good, content.size() + 1, false},
      {"a stream cut short", good.substr(0, good.size() - 5), content.size(), false},
      {"a byte after the stream", good + "x", content.size(), false},
      {"a flipped byte", flipped, content.size(), false},
      {"a wrong checksum", bad_checksum, content.size(), false},
      {"a preset dictionary", testing::CompressWithDictionary(content), content.size(), false},
      {"no stream at all", "", 0, false},
      {"bytes that are no stream", content.substr(0, 100), 100, false},
      {"a good stream after all these", good, content.size(), true},
  };
  // One inflater for all the cases, as callers keep one: a stream that failed leaves nothing
  // behind for the next.
  WholeInflater inflater;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::uint8_t> stream = Bytes(c.stream);
    // The room is the exact size Inflate must fill; one byte more or less must fail.
    std::vector<std::uint8_t> output(c.room);
    EXPECT_EQ(inflater.Inflate(stream, output), c.yes);
    if (c.yes) {
      // For every true case the room is content.size() or 0, so this compares the whole output.
      EXPECT_EQ(std::string(output.begin(), output.end()), content.substr(0, c.room));
    }
  }
}

}  // namespace
}  // namespace lodrepack
