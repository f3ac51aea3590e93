// Compressing a member: the room it is given, what each answer of the compressor comes to, and
// compressing a piece at a time into the stream compress makes.
#include "archive/zlib_deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/file.h"
#include "testkit/archive_builder.h"
#include "testkit/expect_fault.h"
#include "testkit/platform.h"
#include "testkit/zero_pages.h"

namespace lodrepack {
namespace {

TEST(ZlibDeflate, CompressBoundIsOnePercentAndTwelveRoundedToEven) {
  EXPECT_EQ(CompressBound(1000), 1022u);
  EXPECT_EQ(CompressBound(100), 113u);
  EXPECT_EQ(CompressBound(50), 62u);  // 62.5: the tie goes to the even neighbour
  EXPECT_EQ(CompressBound(0), 12u);
}

// zlib's own answers, and a compressor's that says more than it had room for, which is refused
// naming the file, never cut to the room.
TEST(ZlibDeflate, TellsWhatEachAnswerComesTo) {
  std::string content;
  for (int i = 0; i < 1000; ++i) content += static_cast<char>('a' + (i * i) % 26);
  const auto answer = [](int code) {
    return
        [code](std::uint8_t*, unsigned long*, const std::uint8_t*, unsigned long) { return code; };
  };
  struct Case {
    const char* what;
    Compressor compressor;
    std::size_t room;
    CompressStatus status;
    std::string failure;  // Failed: zlib's answer
    std::string fault;    // the Fault's text, where one is thrown
  } cases[] = {
      {"zlib with its room", ZlibCompress, CompressBound(content.size()), CompressStatus::Done},
      {"zlib with too little room", ZlibCompress, 10, CompressStatus::BufferTooSmall},
      {"no memory", answer(Z_MEM_ERROR), 1022, CompressStatus::InsufficientMemory},
      {"a buffer too small", answer(Z_BUF_ERROR), 1022, CompressStatus::BufferTooSmall},
      {"any other answer", answer(Z_STREAM_ERROR), 1022, CompressStatus::Failed, "zlib вернул -2"},
      {"more than its room",
       [](std::uint8_t*, unsigned long* length, const std::uint8_t*, unsigned long) {
         *length = 1023;
         return Z_OK;
       },
       1022, CompressStatus::Done, "",
       "Не удалось сжать файл «MAP01.PCX»: zlib сообщил о потоке в 1023 байта при месте на 1022"},
  };
  const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(content.data()),
                                           content.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> room(c.room);
    CompressResult result;
    EXPECT_EQ(testing::FaultText(
                  [&] { result = CompressInto(c.compressor, data, room, "dir/MAP01.PCX"); }),
              c.fault);
    if (!c.fault.empty()) continue;
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.failure, c.failure);
    if (result.status == CompressStatus::Done) {
      ASSERT_LE(result.length, room.size());
      const std::string stream(room.begin(), room.begin() + static_cast<long>(result.length));
      EXPECT_EQ(testing::Inflate(stream, content.size()), content);
    }
  }
}

using ByteSpan = std::span<const std::uint8_t>;

// What compress makes of `content` in one call, given the run's room.
std::vector<std::uint8_t> CompressWhole(ByteSpan content) {
  ByteBlock room = ByteBlock::Allocate(CompressBound(content.size()));
  unsigned long length = static_cast<unsigned long>(room.size);
  EXPECT_EQ(ZlibCompress(room.bytes.get(), &length, content.data(),
                         static_cast<unsigned long>(content.size())),
            Z_OK);
  return {room.bytes.get(), room.bytes.get() + length};
}

struct PieceStream {
  CompressResult result;
  std::vector<std::uint8_t> stream;  // every piece given out, in order
};

PieceStream CompressPieces(PieceCompressor& compressor, ByteSpan content, std::uint64_t room) {
  PieceStream out;
  std::size_t at = 0;
  out.result = compressor.Compress(
      content.size(),
      [&](std::span<std::uint8_t> into) {
        ASSERT_LE(at + into.size(), content.size());
        std::memcpy(into.data(), content.data() + at, into.size());
        at += into.size();
      },
      [&](ByteSpan piece) { out.stream.insert(out.stream.end(), piece.begin(), piece.end()); },
      room);
  return out;
}

// Contents that take deflate down its different paths: runs of one byte, text that repeats
// over distances inside and past its window, noise that it stores, and the three taking turns.
std::vector<std::uint8_t> Content(const std::string& kind, std::size_t size) {
  std::mt19937 random(7);
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    const std::size_t part = kind == "mixed" ? i / 50000 % 3 : 0;
    if (kind == "zeros" || (kind == "mixed" && part == 0))
      bytes[i] = 0;
    else if (kind == "noise" || (kind == "mixed" && part == 1))
      bytes[i] = static_cast<std::uint8_t>(random());
    else
      bytes[i] = static_cast<std::uint8_t>("TILE ROAD GRASS WATER 0123 "[(i * 7 + i / 40000) % 27]);
  }
  return bytes;
}

// Cut into pieces of any size (every byte alone, pieces that do not divide a window, the run's
// own), at sizes about the pieces and about the limit above which the run compresses a member
// a piece at a time, the stream is byte for byte compress's.
TEST(PieceCompressor, MakesTheStreamCompressMakesHoweverTheContentIsCut) {
  const std::size_t sizes[] = {0,
                               1,
                               65535,
                               65536,
                               65537,
                               3 * PieceBytes + 5,
                               WholeMemberLimit - 1,
                               WholeMemberLimit,
                               WholeMemberLimit + 1};
  for (const char* kind : {"zeros", "text", "noise", "mixed"}) {
    const std::vector<std::uint8_t> whole = Content(kind, WholeMemberLimit + 1);
    for (const std::size_t size : sizes) {
      const ByteSpan content(whole.data(), size);
      const std::vector<std::uint8_t> expected = CompressWhole(content);
      for (const std::size_t piece : {std::size_t{1}, std::size_t{65536 + 3}, PieceBytes}) {
        if (piece == 1 && size > 65537) continue;  // a byte at a time: small contents only
        SCOPED_TRACE(std::string(kind) + ", " + std::to_string(size) + " bytes in pieces of " +
                     std::to_string(piece));
        PieceCompressor compressor(piece);
        const PieceStream got = CompressPieces(compressor, content, CompressBound(size));
        ASSERT_EQ(got.result.status, CompressStatus::Done);
        EXPECT_EQ(got.result.length, expected.size());
        EXPECT_TRUE(got.stream == expected);
      }
    }
  }
}

// A stream that passes its room is what compress calls a buffer too small; one that fills it
// exactly is done. One compressor goes on from content to content, also after a content whose
// reading failed half-way.
TEST(PieceCompressor, AnswersAsCompressDoesAndGoesOnFromContentToContent) {
  const std::vector<std::uint8_t> text = Content("mixed", 400000);
  const std::vector<std::uint8_t> expected = CompressWhole(text);
  PieceCompressor compressor(65536);
  EXPECT_EQ(CompressPieces(compressor, text, expected.size() - 1).result.status,
            CompressStatus::BufferTooSmall);
  EXPECT_EQ(CompressPieces(compressor, text, 0).result.status, CompressStatus::BufferTooSmall);
  int calls = 0;
  EXPECT_THROW(compressor.Compress(
                   text.size(),
                   [&calls](std::span<std::uint8_t> into) {
                     if (++calls == 3) throw std::runtime_error("the file went away");
                     std::memset(into.data(), 'x', into.size());
                   },
                   [](ByteSpan) {}, CompressBound(text.size())),
               std::runtime_error);
  const PieceStream fits = CompressPieces(compressor, text, expected.size());
  ASSERT_EQ(fits.result.status, CompressStatus::Done);
  EXPECT_TRUE(fits.stream == expected);
}

// The largest content a member's size can say, 4 GiB less a byte: compress, given it in one call,
// and the pieces make the same stream. Zeros, mapped without taking memory.
TEST(PieceCompressor, MakesCompresssStreamOfTheLargestMember) {
  if (testing::AddressSanitized) GTEST_SKIP() << "minutes under AddressSanitizer";
  const testing::ZeroPages zeros(0xFFFFFFFF);
  if (zeros.bytes().empty()) GTEST_SKIP() << "no zero pages to map 4 GiB to here";
  const std::vector<std::uint8_t> expected = CompressWhole(zeros.bytes());
  PieceCompressor compressor;
  const PieceStream got = CompressPieces(compressor, zeros.bytes(), CompressBound(0xFFFFFFFF));
  ASSERT_EQ(got.result.status, CompressStatus::Done);
  EXPECT_TRUE(got.stream == expected);
}

}  // namespace
}  // namespace lodrepack
