// The read-back of the new archive before it may replace "lod.lod": every way the new archive
// could be wrong, or differ from the source, is named, with the entry it is found at.
#include "run/read_back.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <functional>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/archive_layout.h"
#include "archive/memory_budget.h"
#include "base/fault.h"
#include "base/plural.h"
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

void SetU32(std::string& bytes, std::size_t at, std::size_t value) {
  const auto encoded = EncodeU32(static_cast<std::uint32_t>(value));
  bytes.replace(at, 4, std::string(encoded.begin(), encoded.end()));
}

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

// Content of members too large to be held whole: several pieces and a bit, of 16 letters in
// random order, so that its stream, about half as long, spans several pieces too.
std::string LargeContent() {
  std::mt19937 random(7);
  std::string bytes(WholeMemberLimit + PieceBytes + 4097, '\0');
  for (char& c : bytes) c = static_cast<char>('A' + (random() & 15));
  return bytes;
}

// zlib's one-shot compress at its fastest level: a stream unlike Compress's of the same content.
std::string CompressFast(const std::string& bytes) {
  uLongf length = compressBound(static_cast<uLong>(bytes.size()));
  std::string stream(length, '\0');
  EXPECT_EQ(
      compress2(reinterpret_cast<Bytef*>(stream.data()), &length,
                reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()), 1),
      Z_OK);
  stream.resize(length);
  return stream;
}

// A member's data as an archive holds it: a zlib stream, or the content stored.
struct Held {
  std::string data;
  bool packed = false;
};

// An archive of one member of `size` bytes, held as `held`, at DataAreaStart.
std::string OneMember(const char* name, const Held& held, std::size_t size) {
  std::string bytes = BuildArchive({{{name, held.data, false, DataAreaStart}}});
  SetU32(bytes, EntryOffset(0) + EntrySizeOffset, size);
  SetU32(bytes, EntryOffset(0) + EntryPackedSizeOffset, held.packed ? held.data.size() : 0);
  return bytes;
}

const std::string DiffersText = "элемент 1 «big.pcx»: не совпадает с элементом исходного архива";

// Expects the read-back of `written` made from `source` to find `reason` (none: nothing), with
// one thread and with two.
void ExpectReadBack(const std::string& source, const std::string& written,
                    const std::string& reason) {
  for (unsigned threads : {1u, 2u}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    EXPECT_EQ(
        ReadBackFault(source, written, threads),
        reason.empty() ? "" : "Не удалось проверить новый архив «lod.lod.partial»: " + reason);
  }
}

// A member too large to be held whole is compared a piece at a time in every form the two
// archives can hold it in: a difference is found wherever it lies, in the first piece, at a
// piece boundary or in the last byte.
TEST(ReadBack, ComparesLargeMembersPieceByPieceInEveryForm) {
  // The content as the source holds it, and as the new archive does: itself, or one byte apart.
  struct Variant {
    const char* what;
    std::string content;
    std::string stream;       // Compress
    std::string fast_stream;  // CompressFast: the source's stream, which a carried one keeps
  };
  const std::string content = LargeContent();
  const std::pair<const char*, std::optional<std::size_t>> changes[] = {
      {"equal", std::nullopt},
      {"a byte apart in the first piece", 100},
      {"a byte apart where the second piece begins", PieceBytes},
      {"the last byte apart", content.size() - 1},
  };
  std::vector<Variant> variants;
  for (const auto& [what, at] : changes) {
    std::string changed = content;
    if (at) changed[*at] ^= 0x20;
    variants.push_back({what, changed, testing::Compress(changed), CompressFast(changed)});
  }
  const Variant& source = variants[0];
  enum class Kept { Stored, Compressed, Carried };
  const struct {
    const char* what;
    bool source_packed;
    Kept kept;  // how the new archive holds it
  } forms[] = {
      {"stored in the source, compressed in the new archive", false, Kept::Compressed},
      {"stored in both", false, Kept::Stored},
      {"compressed in both, the new stream made anew", true, Kept::Compressed},
      {"compressed in the source, stored in the new archive", true, Kept::Stored},
      {"compressed in the source, its stream carried", true, Kept::Carried},
  };
  for (const auto& form : forms) {
    const Held held = form.source_packed ? Held{source.fast_stream, true} : Held{source.content};
    const std::string source_bytes = OneMember("BIG.PCX", held, source.content.size());
    for (const Variant& variant : variants) {
      SCOPED_TRACE(std::string(form.what) + ", " + variant.what);
      const Held written = form.kept == Kept::Stored       ? Held{variant.content}
                           : form.kept == Kept::Compressed ? Held{variant.stream, true}
                                                           : Held{variant.fast_stream, true};
      ExpectReadBack(source_bytes, OneMember("big.pcx", written, variant.content.size()),
                     &variant == &source ? "" : DiffersText);
    }
  }
}

// A new stream of a large member that is not good is told as a stream of a member held whole
// is, whatever the source holds and however much of the stream is like the source's: a stream
// carried from the source is judged all the same.
TEST(ReadBack, JudgesLargeMembersStreamsPieceByPiece) {
  const std::string content = LargeContent();
  const std::string stream = testing::Compress(content);
  const std::string fast_stream = CompressFast(content);
  std::string wrong_checksum = fast_stream;  // the source's stream, its last byte changed
  wrong_checksum.back() ^= 1;
  const struct {
    const char* what;
    std::string stream;
    std::string reason;
  } cases[] = {
      {"cut short at a piece boundary", stream.substr(0, PieceBytes),
       "поток zlib обрывается, не дойдя до конца"},
      {"cut short in its last piece", stream.substr(0, stream.size() - 1000),
       "поток zlib обрывается, не дойдя до конца"},
      {"with bytes after its end", stream + "tail",
       "поток кончается раньше своей длины (" + Counted(stream.size(), nouns::Bytes) + " из " +
           std::to_string(stream.size() + 4) + ")"},
      {"of more than the member's size", testing::Compress(content + "X"),
       "поток распаковывается больше чем в " + Counted(content.size(), nouns::Bytes)},
      {"the source's own but for its last byte", wrong_checksum,
       "поток zlib повреждён: incorrect data check"},
  };
  const struct {
    const char* what;
    Held held;
  } sources[] = {
      {"stored", {content}},
      {"compressed", {fast_stream, true}},
      {"compressed, its stream not good", {wrong_checksum, true}},
  };
  const std::size_t size = content.size();
  for (const auto& source : sources) {
    const std::string source_bytes = OneMember("BIG.PCX", source.held, size);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", " + source.what + " in the source");
      ExpectReadBack(source_bytes, OneMember("big.pcx", {c.stream, true}, size),
                     "элемент 1 «big.pcx»: " + c.reason);
    }
  }
  // The new member good, the source's stream not: it holds nothing to compare with, even where
  // it gives every byte of the content before it is found wrong.
  for (const std::string& bad_source : {wrong_checksum, fast_stream + "tail"}) {
    for (const Held& written : {Held{stream, true}, Held{content}}) {
      SCOPED_TRACE(std::string(written.packed ? "compressed anew" : "stored") + ", source " +
                   std::to_string(bad_source.size()) + " bytes");
      ExpectReadBack(OneMember("BIG.PCX", {bad_source, true}, size),
                     OneMember("big.pcx", written, size), DiffersText);
    }
  }
}

// Large members among small ones, each large one checked on a worker of its own while the others
// are read: the first member that is wrong, in index order, is the one told. The second large
// member, stored in both, lies at another offset in each archive.
TEST(ReadBack, TellsTheFirstWrongMemberAmongLargeOnes) {
  const std::string large = LargeContent();
  std::string other = large;
  other[other.size() / 2] ^= 0x20;
  const ArchiveTable source = {{
      {"ONE.PCX", large, true},
      {"NOTE.TXT", "a small member", false},
      {"TWO.DEF", large, false},
      {"LAST.TXT", "the last member", false},
  }};
  const ArchiveTable written = {{
      {"one.pcx", large, false, DataAreaStart},
      {"note.txt", "a small member", true},
      {"two.def", large, false},
      {"last.txt", "the last member", true},
  }};
  const struct {
    const char* what;
    std::vector<std::size_t> changed;  // members whose content the new archive changes
    std::string reason;
  } cases[] = {
      {"as written", {}, ""},
      {"the second large member", {2}, "элемент 3 «two.def»"},
      {"both large members", {0, 2}, "элемент 1 «one.pcx»"},
      {"the small member between them, and the second", {1, 2}, "элемент 2 «note.txt»"},
  };
  const std::string source_bytes = BuildArchive(source);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ArchiveTable table = written;
    for (std::size_t k : c.changed) table.members[k].content = k == 1 ? "a small memBer" : other;
    ExpectReadBack(
        source_bytes, BuildArchive(table),
        c.reason.empty() ? "" : c.reason + ": не совпадает с элементом исходного архива");
  }
}

}  // namespace
}  // namespace lodrepack
