// The read-back of the new archive before it may replace "lod.lod": every way the index stage's
// output could be wrong is named, with the entry it is found at.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "archive/archive_layout.h"
#include "base/fault.h"
#include "run/index_stage.h"
#include "testkit/archive_builder.h"
#include "testkit/expect_fault.h"
#include "testkit/test_folder.h"

namespace lodrepack {
namespace {

using testing::ArchiveTable;
using testing::BuildArchive;
using testing::TestFolder;

// A new archive as the index stage leaves it: names lower-cased, the data from DataAreaStart on,
// each member right after the one before.
const ArchiveTable Written = {{
    {"tiles1.pcx", std::string(5000, 'x') + "end", true, DataAreaStart},
    {"sound.wav", "RIFF....WAVE", false},
    {"font.fnt", std::string(70000, 'f'), true},
}};

void AddToU32(std::string& bytes, std::size_t at, int change) {
  std::uint32_t value = DecodeU32(reinterpret_cast<const std::uint8_t*>(bytes.data() + at));
  value += static_cast<std::uint32_t>(change);
  const auto encoded = EncodeU32(value);
  bytes.replace(at, 4, std::string(encoded.begin(), encoded.end()));
}

TEST(ReadBack, NamesWhatIsWrongAndWhere) {
  const std::string written = BuildArchive(Written);
  struct Case {
    const char* what;
    std::function<void(std::string&)> spoil;
    std::string reason;  // empty when the archive is as it must be
  } cases[] = {
      {"as written", [](std::string&) {}, ""},
      {"a header unlike the source's", [](std::string& bytes) { bytes[0] ^= 1; },
       "заголовок не совпадает с исходным"},
      {"no room kept for the index",
       [](std::string& bytes) {
         bytes.resize(HeaderSize);
         bytes[EntryCountOffset] = 0;
       },
       "файл короче области данных"},
      {"an offset that does not follow the member before",
       [](std::string& bytes) { AddToU32(bytes, EntryOffset(1) + EntryDataOffset, 1); },
       "запись 2: смещение данных не то"},
      {"a byte after the last member", [](std::string& bytes) { bytes += 'x'; },
       "после данных последнего элемента есть лишние байты"},
      {"the last member cut short", [](std::string& bytes) { bytes.pop_back(); },
       "элемент 3 «font.fnt»: данные за концом файла (до байта " + std::to_string(written.size()) +
           " из " + std::to_string(written.size() - 1) + ")"},
      {"a name that is no file name", [](std::string& bytes) { bytes[EntryOffset(1) + 2] = '/'; },
       "элемент 2 «so/nd.wav»: в имени есть разделитель пути"},
      {"a stream with a wrong checksum", [](std::string& bytes) { bytes.back() ^= 1; },
       "запись 3: поток zlib повреждён: incorrect data check"},
      {"a size one byte short",
       [](std::string& bytes) { AddToU32(bytes, EntryOffset(0) + EntrySizeOffset, -1); },
       "запись 1: поток распаковывается больше чем в 5002 байт"},
      {"a size one byte long",
       [](std::string& bytes) { AddToU32(bytes, EntryOffset(2) + EntrySizeOffset, 1); },
       "запись 3: поток распаковывается в 70000 байт вместо 70001"},
  };
  TestFolder folder;
  IndexInput input;
  std::copy_n(written.begin(), HeaderSize, input.header.bytes.begin());
  input.entry_count = 3;
  input.work_folder = folder.path();
  input.output = folder / "lod.lod.partial";
  for (const auto& c : cases) {
    for (unsigned threads : {1u, 2u}) {
      SCOPED_TRACE(std::string(c.what) + ", threads " + std::to_string(threads));
      std::string bytes = written;
      c.spoil(bytes);
      folder.Write("lod.lod.partial", bytes);
      const std::string fault = testing::FaultText([&] { VerifyArchive(input, threads); });
      EXPECT_EQ(fault, c.reason.empty()
                           ? ""
                           : "Не удалось проверить новый архив «lod.lod.partial»: " + c.reason);
    }
  }
}

}  // namespace
}  // namespace lodrepack
