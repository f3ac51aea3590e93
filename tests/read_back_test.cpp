// The read-back of the new archive before it may replace "lod.lod": every way the new archive
// could be wrong, or differ from the source, is named, with the entry it is found at.
#include "run/read_back.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "archive/archive_check.h"
#include "archive/archive_layout.h"
#include "base/fault.h"
#include "testkit/archive_builder.h"
#include "testkit/expect_fault.h"
#include "testkit/test_folder.h"

namespace lodrepack {
namespace {

using testing::ArchiveTable;
using testing::BuildArchive;
using testing::TestFolder;

// A source, and the new archive as the run makes it from the source: names lower-cased, the data
// from DataAreaStart on, each member right after the one before, each member held in either
// form whatever form the source holds it in.
const ArchiveTable Source = {{
    {"TILES1.PCX", std::string(5000, 'x') + "end", false},
    {"Sound.wav", "RIFF....WAVE", false},
    {"FONT.FNT", std::string(70000, 'f'), true},
}};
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

// The read-back's fault on `written` made from `source`, or an empty text.
std::string ReadBackFault(const std::string& source, const std::string& written, unsigned threads) {
  TestFolder folder;
  folder.Write("game.lod", source);
  folder.Write("lod.lod.partial", written);
  IndexInput input;
  std::copy_n(source.begin(), HeaderSize, input.header.bytes.begin());
  input.entry_count = CountEntries(input.header);
  input.work_folder = folder.path();
  input.output = folder / "lod.lod.partial";
  File file = File::OpenRead(folder / "game.lod");
  const ArchiveIndex index = ReadArchiveIndex(file);
  return testing::FaultText([&] {
    VerifyArchive(input, {file, index.entries}, {.threads = threads});
  });
}

TEST(ReadBack, NamesWhatIsWrongAndWhere) {
  const std::string source = BuildArchive(Source);
  const std::string written = BuildArchive(Written);
  ArchiveTable other_tiles = Written;
  other_tiles.members[0].content[100] = 'y';
  ArchiveTable stored_font = Written;
  stored_font.members[2].compressed = false;
  struct Case {
    const char* what;
    std::function<void(std::string&)> spoil;
    std::string reason;  // empty when the archive is as it must be
  } cases[] = {
      {"as written", [](std::string&) {}, ""},
      {"a member stored that the source holds compressed",
       [&](std::string& bytes) { bytes = BuildArchive(stored_font); }, ""},
      {"a header unlike the source's", [](std::string& bytes) { bytes[0] ^= 1; },
       "заголовок не совпадает с исходным"},
      {"no room kept for the index",
       [](std::string& bytes) {
         bytes.resize(HeaderSize);
         bytes[EntryCountOffset] = 0;
       },
       "файл короче области данных"},
      {"a name unlike the source's", [](std::string& bytes) { bytes[EntryOffset(1)] = 'x'; },
       "элемент 2 «xound.wav»: имя не совпадает с исходным «Sound.wav»"},
      {"a size unlike the source's",
       [](std::string& bytes) { AddToU32(bytes, EntryOffset(0) + EntrySizeOffset, -1); },
       "элемент 1 «tiles1.pcx»: размер 5002 байта, а в исходном архиве 5003"},
      {"an offset that does not follow the member before",
       [](std::string& bytes) { AddToU32(bytes, EntryOffset(1) + EntryDataOffset, 1); },
       "элемент 2 «sound.wav»: смещение данных не то"},
      {"a byte after the last member", [](std::string& bytes) { bytes += 'x'; },
       "после данных последнего элемента есть лишние байты"},
      {"the last member cut short", [](std::string& bytes) { bytes.pop_back(); },
       "это не LOD-архив или он повреждён: элемент 3 «font.fnt»: данные за концом файла "
       "(до байта " +
           std::to_string(written.size()) + " из " + std::to_string(written.size() - 1) + ")"},
      {"a name that is no file name", [](std::string& bytes) { bytes[EntryOffset(1) + 2] = '/'; },
       "это не LOD-архив или он повреждён: элемент 2 «so/nd.wav»: в имени есть разделитель пути"},
      {"a stream with a wrong checksum", [](std::string& bytes) { bytes.back() ^= 1; },
       "элемент 3 «font.fnt»: поток zlib повреждён: incorrect data check"},
      {"a stream that inflates to other bytes than the source's",
       [&](std::string& bytes) { bytes = BuildArchive(other_tiles); },
       "элемент 1 «tiles1.pcx»: не совпадает с элементом исходного архива"},
      {"stored bytes unlike the source's",
       [&](std::string& bytes) {
         bytes[DecodeU32(reinterpret_cast<const std::uint8_t*>(bytes.data()) + EntryOffset(1) +
                         EntryDataOffset)] = 'r';
       },
       "элемент 2 «sound.wav»: не совпадает с элементом исходного архива"},
  };
  for (const auto& c : cases) {
    for (unsigned threads : {1u, 2u}) {
      SCOPED_TRACE(std::string(c.what) + ", threads " + std::to_string(threads));
      std::string bytes = written;
      c.spoil(bytes);
      EXPECT_EQ(ReadBackFault(source, bytes, threads),
                c.reason.empty()
                    ? ""
                    : "Не удалось проверить новый архив «lod.lod.partial»: " + c.reason);
    }
  }
}

// Members too large to inflate whole are compared chunk by chunk, the source's inflated only as
// far as the comparison has come; a difference in the last chunk is found all the same.
TEST(ReadBack, ComparesMembersTooLargeToInflateWhole) {
  std::string large(17 << 20, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>((i * i / 7) % 251);
  std::string changed = large;
  changed[changed.size() - 3] ^= 1;
  struct Case {
    const char* what;
    bool source_compressed;
    const std::string& written;
    bool compressed;
    bool differs;
  } cases[] = {
      {"both compressed, equal", true, large, true, false},
      {"both compressed, one byte apart", true, changed, true, true},
      {"stored in the source, equal", false, large, true, false},
      {"stored in the source, one byte apart", false, changed, true, true},
      {"stored in the new archive, one byte apart", true, changed, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string source = BuildArchive({{{"BIG.PCX", large, c.source_compressed}}});
    const std::string written =
        BuildArchive({{{"big.pcx", c.written, c.compressed, DataAreaStart}}});
    EXPECT_EQ(ReadBackFault(source, written, 2),
              c.differs ? "Не удалось проверить новый архив «lod.lod.partial»: элемент 1 "
                          "«big.pcx»: не совпадает с элементом исходного архива"
                        : "");
  }
}

}  // namespace
}  // namespace lodrepack
