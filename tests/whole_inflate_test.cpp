#include "archive/whole_inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "testkit/archive_builder.h"

namespace lodrepack {
namespace {

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// A stream made with a preset dictionary: valid zlib, but not one a member can be.
std::string WithDictionary(const std::string& content) {
  z_stream z{};
  deflateInit(&z, Z_DEFAULT_COMPRESSION);
  const std::string dictionary = "dictionary";
  deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dictionary.data()),
                       static_cast<uInt>(dictionary.size()));
  std::string out(deflateBound(&z, static_cast<uLong>(content.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  z.avail_in = static_cast<uInt>(content.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST(WholeInflate, SaysYesOnlyForOneWholeStreamOfExactlyTheRoomGiven) {
  std::string content;
  for (int i = 0; i < 40000; ++i) content += static_cast<char>("LOD member "[i % 11] + i / 997);
  const std::string good = testing::Compress(content);
  std::string flipped = good;
  flipped[good.size() / 2] = static_cast<char>(flipped[good.size() / 2] ^ 0x10);
  std::string bad_checksum = good;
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
      {"a preset dictionary", WithDictionary(content), content.size(), false},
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
    std::vector<std::uint8_t> output(c.room);
    EXPECT_EQ(inflater.Inflate(stream, output), c.yes);
    if (c.yes) {
      EXPECT_EQ(std::string(output.begin(), output.end()), content.substr(0, c.room));
    }
  }
}

}  // namespace
}  // namespace lodrepack
