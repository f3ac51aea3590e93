// Compressing a member: the room it is given, and what each answer of the compressor comes to.
#include "archive/zlib_deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "testkit/archive_builder.h"
#include "testkit/expect_fault.h"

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

}  // namespace
}  // namespace lodrepack
