#include "unpacker/extract.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "archive/archive_layout.h"
#include "archive/member_names.h"
#include "base/fault.h"
#include "base/text.h"
#include "testkit/archive_builder.h"
#include "testkit/bad_names.h"
#include "testkit/expect_fault.h"
#include "testkit/platform.h"
#include "testkit/program_run.h"
#include "testkit/small_disk.h"
#include "testkit/test_folder.h"

namespace lodrepack {
namespace {

using testing::ArchiveTable;
using testing::BuildArchive;
using testing::MemberRow;
using testing::TestFolder;

// Bytes that compress well but are no single repeated byte.
std::string Pattern(std::size_t length) {
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>('A' + (i * i / 7) % 23);
  return bytes;
}

// Bytes that barely compress: the zlib stream is about as long as they are.
std::string Noise(std::size_t length) {
  std::mt19937 random(static_cast<std::uint32_t>(length));
  std::string bytes(length, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

std::uint32_t GetU32(const std::string& bytes, std::size_t at) {
  return DecodeU32(reinterpret_cast<const std::uint8_t*>(bytes.data() + at));
}

void PutU32(std::string& bytes, std::size_t at, std::uint32_t value) {
  const auto encoded = EncodeU32(value);
  bytes.replace(at, 4, std::string(encoded.begin(), encoded.end()));
}

// What a folder holds: each name with its bytes, or with what it is when it is no plain file.
std::map<std::string, std::string> Contents(const std::filesystem::path& folder) {
  std::map<std::string, std::string> contents;
  for (const auto& item : std::filesystem::directory_iterator(folder)) {
    const std::string name = item.path().filename().string();
    if (item.is_symlink())
      contents[name] = "<link to " + std::filesystem::read_symlink(item.path()).string() + ">";
    else if (item.is_directory())
      contents[name] = "<folder>";
    else
      contents[name] = testing::ReadWholeFile(item.path());
  }
  return contents;
}

std::map<std::string, std::string> Contents(const TestFolder& folder) {
  return Contents(folder.path());
}

// Writes an archive into a folder of its own, apart from the folder it is unpacked into.
std::filesystem::path PutArchive(const TestFolder& source, const std::string& bytes,
                                 const std::string& name = "game.lod") {
  std::filesystem::path path = source.path() / PathFromUtf8(name);
  testing::WriteWholeFile(path, bytes);
  return path;
}

// Unpacks, expecting a fault, and hands it back.
Fault ExtractFault(const std::filesystem::path& archive, const std::filesystem::path& folder,
                   unsigned threads = 0, ExistingFiles existing = ExistingFiles::Refuse) {
  auto fault = testing::CaughtFault([&] { ExtractArchive(archive, folder, threads, existing); });
  if (!fault) ADD_FAILURE() << "the archive was unpacked without a fault";
  return fault.value_or(Fault("", "", ""));
}

// Checks that unpacking fails with the given operation and file, and a reason holding
// reason_part, and leaves the folder as it was.
void ExpectRefusedUntouched(const std::string& archive_bytes, const TestFolder& folder,
                            const std::string& operation, const std::string& file,
                            const std::string& label, const std::string& reason_part = "",
                            ExistingFiles existing = ExistingFiles::Refuse) {
  SCOPED_TRACE(label);
  TestFolder source;
  const auto archive = PutArchive(source, archive_bytes);
  const auto before = Contents(folder);
  const Fault fault = ExtractFault(archive, folder.path(), 0, existing);
  EXPECT_EQ(fault.operation(), operation);
  EXPECT_EQ(fault.file(), file);
  EXPECT_NE(fault.reason().find(reason_part), std::string::npos) << fault.reason();
  EXPECT_EQ(Contents(folder), before);
  EXPECT_EQ(testing::ReadWholeFile(archive), archive_bytes);
}

// ---- What is written ----

TEST(Extract, WritesEveryMemberByteForByte) {
  const std::vector<MemberRow> members = {
      {"TILES1.PCX", Pattern(200000), true},  // right after the index; several chunks out
      {"readme.txt", "stored as is", false},
      {"empty.dat", "", false},
      {"empty.pak", "", true},                // a stream that inflates to nothing
      {"abcdefgh.def", Noise(70000), false},  // 12 characters: the field has no NUL
      {"noise12chars", Noise(150000), true},  // a stream several chunks long
      {"Far.bin", Pattern(5000), true, DataAreaStart},
      {"Farther.raw", "tail", false, DataAreaStart + 400000},
  };
  TestFolder source;
  TestFolder folder;
  folder.Write("keep.txt", "not a member");
  ExtractArchive(PutArchive(source, BuildArchive({.members = members})), folder.path());

  std::map<std::string, std::string> expected = {{"keep.txt", "not a member"}};
  for (const auto& member : members) expected[member.name] = member.content;
  EXPECT_EQ(Contents(folder), expected);
}

TEST(Extract, ArchiveWithoutMembersWritesNothing) {
  TestFolder source;
  TestFolder folder;
  ExtractArchive(PutArchive(source, BuildArchive({})), folder.path());
  EXPECT_TRUE(folder.Names().empty());
}

// By default a file under a member's name, in any case, is refused before anything is written,
// and named as it stands in the folder.
TEST(Extract, RefusesFilesUnderMembersNamesUnlessAskedToReplace) {
  const std::string archive =
      BuildArchive({.members = {{"first.txt", "x", false}, {"TILES1.PCX", Pattern(1000), true}}});
  for (const std::string standing : {"TILES1.PCX", "tiles1.pcx"}) {
    TestFolder folder;
    folder.Write(standing, "the user's");
    ExpectRefusedUntouched(archive, folder, "распаковать элемент", "TILES1.PCX", standing,
                           "в папке уже есть файл «" + standing + "»");
  }
}

TEST(Extract, ReplacesFilesWhoseNamesMatchInAnyCaseWhenAsked) {
  TestFolder source;
  TestFolder folder;
  folder.Write("tiles1.pcx", "old bytes, other case");
  folder.Write("readme.txt", "old bytes, same case");
  const std::string archive = BuildArchive(
      {.members = {{"TILES1.PCX", Pattern(1000), true}, {"readme.txt", "new", false}}});
  ExtractArchive(PutArchive(source, archive), folder.path(), 0, ExistingFiles::Replace);

  const auto names = folder.Names();
  ASSERT_EQ(names.size(), 2u);
  const auto member = std::find_if(names.begin(), names.end(), [](const std::string& name) {
    return LowerName(name) == "tiles1.pcx";
  });
  ASSERT_NE(member, names.end());
  EXPECT_EQ(folder.Read(*member), Pattern(1000));
  EXPECT_EQ(folder.Read("readme.txt"), "new");
  if (!testing::OnWindows()) {
    EXPECT_EQ(*member, "TILES1.PCX");  // the name as stored, not the old file's
  }
}

TEST(Extract, LeavesAloneFilesThatAreNoMembers) {
  TestFolder source;
  TestFolder folder;
  // Whatever name the temporary files take, no file already there is touched.
  std::map<std::string, std::string> expected;
  for (const std::string name : {"~extract0.tmp", "~extract1.tmp", "extract.tmp", "a.tmp"}) {
    folder.Write(name, "not a member: " + name);
    expected[name] = "not a member: " + name;
  }
  ExtractArchive(PutArchive(source, BuildArchive({.members = {{"a.txt", "new", false}}})),
                 folder.path());
  expected["a.txt"] = "new";
  EXPECT_EQ(Contents(folder), expected);
}

// ---- Refusals before anything is written ----

TEST(Extract, RefusesABrokenIndexAndWritesNothing) {
  const std::string two =
      BuildArchive({.members = {{"good.txt", "first", false}, {"MAP.PCX", Pattern(300), true}}});
  std::string count_too_large = BuildArchive({.members = {{"good.txt", "x", false}}});
  count_too_large[EntryCountOffset] = 9;
  std::string offset_far = two;
  PutU32(offset_far, EntryOffset(1) + EntryDataOffset, 0xFFFFFF00);
  std::string packed_too_long = two;
  PutU32(packed_too_long, EntryOffset(1) + EntryPackedSizeOffset,
         static_cast<std::uint32_t>(two.size()));
  const std::string stored_past_end =
      BuildArchive({.members = {{"good.txt", "first", false}, {"big.raw", "12345", false}}});

  const struct {
    std::string label;
    std::string archive;
  } cases[] = {
      {"shorter than the header", two.substr(0, HeaderSize - 1)},
      {"index cut inside an entry", two.substr(0, EntryOffset(1) + 10)},
      {"count beyond the index", count_too_large},
      {"compressed data one byte past the end", two.substr(0, two.size() - 1)},
      {"stored data one byte past the end", stored_past_end.substr(0, stored_past_end.size() - 1)},
      {"data offset past the end", offset_far},
      {"packed size past the end", packed_too_long},
  };
  TestFolder folder;
  folder.Write("keep.txt", "untouched");
  folder.Write("map.pcx", "untouched too");
  for (const auto& c : cases)
    ExpectRefusedUntouched(c.archive, folder, "проверить архив", "game.lod", c.label);
}

TEST(Extract, RefusesNamesThatAreNoPlainFileName) {
  TestFolder folder;
  folder.Write("keep.txt", "untouched");
  for (const auto& bad : testing::BadNames()) {
    // The bad name comes second, so that a good member before it shows nothing was written.
    const std::string archive =
        BuildArchive({.members = {{"good.txt", "x", false}, {bad.name, "data", false}}});
    ExpectRefusedUntouched(archive, folder, "проверить архив", "game.lod",
                           "name «" + bad.name + "»",
                           "это не LOD-архив или он повреждён: элемент 2 «" +
                               DisplayMemberName(bad.name) + "»: " + bad.problem);
  }
}

TEST(Extract, RefusesNamesEqualOnceLowerCased) {
  TestFolder folder;
  const std::string archive = BuildArchive(
      {.members = {
           {"Map.pcx", "one", false}, {"other.txt", "two", false}, {"MAP.PCX", "three", false}}});
  ExpectRefusedUntouched(archive, folder, "проверить архив", "game.lod", "duplicate");
}

TEST(Extract, RefusesWhatIsNoPlainFileUnderAMemberName) {
  TestFolder folder;
  folder.Write("keep.txt", "untouched");
  std::filesystem::create_directory(folder / "Maps.dat");
  const std::string archive =
      BuildArchive({.members = {{"good.txt", "x", false}, {"MAPS.DAT", "data", false}}});
  ExpectRefusedUntouched(archive, folder, "распаковать элемент", "MAPS.DAT", "folder");
}

TEST(Extract, RefusesToReplaceTheArchiveItself) {
  TestFolder folder;
  const std::string archive_bytes =
      BuildArchive({.members = {{"good.txt", "x", false}, {"GAME.LOD", "data", false}}});
  const auto archive = PutArchive(folder, archive_bytes);
  const auto before = Contents(folder);
  const Fault fault = ExtractFault(archive, folder.path());
  EXPECT_EQ(fault.operation(), "распаковать элемент");
  EXPECT_EQ(fault.file(), "GAME.LOD");
  EXPECT_EQ(Contents(folder), before);
}

TEST(Extract, RefusesASymbolicLinkUnderAMemberNameInAnyCase) {
  if (testing::OnWindows()) GTEST_SKIP() << "not on Windows: no symbolic links to make there";
  TestFolder outside;
  outside.Write("target.txt", "outside the folder");
  const struct {
    std::string label;
    std::vector<std::string> plain_files;
    std::string link;
    std::filesystem::path link_target;
  } cases[] = {
      {"same case", {}, "MAP.PCX", outside / "target.txt"},
      {"other case", {}, "map.pcx", outside / "target.txt"},
      {"dangling", {}, "Map.Pcx", outside / "missing.txt"},
      {"beside a plain file in another case", {"map.pcx"}, "MAP.pcx", outside / "target.txt"},
  };
  const std::string archive =
      BuildArchive({.members = {{"good.txt", "x", false}, {"MAP.PCX", "new data", false}}});
  for (const auto& c : cases) {
    TestFolder folder;
    for (const auto& name : c.plain_files) folder.Write(name, "plain");
    std::filesystem::create_symlink(c.link_target, folder / c.link);
    ExpectRefusedUntouched(archive, folder, "распаковать элемент", "MAP.PCX", c.label);
    EXPECT_EQ(outside.Read("target.txt"), "outside the folder");
    EXPECT_FALSE(outside.Has("missing.txt"));
  }
}

// A member named as the short name the file system gives another member's longer name would
// have its bytes written into that member's file: whichever comes first, the unpack fails naming
// both, and leaves nothing.
TEST(Extract, AMemberUnderAnothersShortNameIsAFaultNamingBoth) {
  if (!testing::OnWindows()) GTEST_SKIP() << "Windows only";
  TestFolder probe;
  probe.Write("longername.t", "");
  const std::string short_name = testing::ShortFileName(probe / "longername.t");
  if (short_name == "longername.t") GTEST_SKIP() << "this file system gives no short names";
  std::filesystem::remove(probe / "longername.t");

  const std::string archive = BuildArchive(
      {.members = {{"longername.t", "the long one", false}, {short_name, "the short one", false}}});
  for (unsigned threads : {1u, 2u}) {
    TestFolder folder;
    const Fault fault = ExtractFault(PutArchive(probe, archive), folder.path(), threads);
    EXPECT_EQ(fault.file(), short_name);
    EXPECT_EQ(fault.reason(),
              "файловая система считает это имя тем же, что у элемента «longername.t»: оба "
              "легли бы в один файл");
    EXPECT_TRUE(folder.Names().empty());
  }
}

// ---- Faults in a member's zlib stream ----

TEST(Extract, RefusesAStreamThatIsCorruptOrNotOfItsSize) {
  const std::string content = Pattern(100000);
  const std::string whole = BuildArchive({.members = {{"MAP01.PCX", content, true}}});
  const std::size_t size_field = EntryOffset(0) + EntrySizeOffset;
  const std::size_t packed_field = EntryOffset(0) + EntryPackedSizeOffset;
  const std::size_t data = GetU32(whole, EntryOffset(0) + EntryDataOffset);
  const std::uint32_t packed = GetU32(whole, packed_field);
  const auto size = static_cast<std::uint32_t>(content.size());

  const struct {
    std::string label;
    std::function<void(std::string&)> change;
    std::string reason_part;
  } cases[] = {
      {"no zlib header", [&](std::string& a) { a[data] = 0; }, "повреждён"},
      {"damaged deflate data", [&](std::string& a) { a[data + packed / 2] ^= 0x55; }, "повреждён"},
      {"wrong checksum", [&](std::string& a) { a[data + packed - 1] ^= 1; }, "повреждён"},
      // Inflating stops at the first byte past the size, whatever the stream holds beyond it.
      {"size one byte short", [&](std::string& a) { PutU32(a, size_field, size - 1); },
       "больше чем в 99999 байтов"},
      {"size zero", [&](std::string& a) { PutU32(a, size_field, 0); }, "больше чем в 0 байтов"},
      {"size one byte long", [&](std::string& a) { PutU32(a, size_field, size + 1); },
       "в 100000 байтов вместо 100001"},
      {"size near 4 GiB", [&](std::string& a) { PutU32(a, size_field, 0xFFFFFFFF); },
       "в 100000 байтов вместо 4294967295"},
      {"stream cut before its checksum",
       [&](std::string& a) { PutU32(a, packed_field, packed - 4); }, "обрывается"},
      {"stream cut to one byte", [&](std::string& a) { PutU32(a, packed_field, 1); }, "обрывается"},
      {"bytes after the stream's end",
       [&](std::string& a) {
         a += "junk";
         PutU32(a, packed_field, packed + 4);
       },
       "кончается раньше своей длины"},
  };
  TestFolder folder;
  folder.Write("keep.txt", "untouched");
  folder.Write("map01.pcx", "the old member stays");
  for (const auto& c : cases) {
    std::string archive = whole;
    c.change(archive);
    ExpectRefusedUntouched(archive, folder, "распаковать элемент", "MAP01.PCX", c.label,
                           c.reason_part, ExistingFiles::Replace);
  }
}

// A failed unpack takes away every member file it wrote, new or written over a file of the
// user's, and leaves what it did not get to as it was: the failing member's old file, the
// members after it, the files that are no members.
TEST(Extract, AFailedUnpackLeavesOnlyWhatItDidNotWrite) {
  std::string archive = BuildArchive({.members = {{"first.txt", "written", false},
                                                  {"Second.PCX", Pattern(3000), true},
                                                  {"MAP01.PCX", Pattern(5000), true},
                                                  {"later.txt", "not reached", false},
                                                  {"never.pcx", Pattern(100), true}}});
  PutU32(archive, EntryOffset(2) + EntrySizeOffset, 4999);
  const std::map<std::string, std::string> not_reached = {{"keep.txt", "not a member"},
                                                          {"later.txt", "the user's, not reached"}};
  const struct {
    std::string label;
    std::map<std::string, std::string> replaced;  // the user's files that members write over
    std::map<std::string, std::string> failing;   // the user's file under the failing member
  } cases[] = {
      {"the failing member is new, one written over in another case",
       {{"second.pcx", "the user's, other case"}},
       {}},
      {"the failing member has a file of the user's, one written over in the same case",
       {{"first.txt", "the user's, same case"}},
       {{"MAP01.PCX", "old"}}},
  };
  TestFolder source;
  const auto path = PutArchive(source, archive);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TestFolder folder;
    std::map<std::string, std::string> expected = not_reached;
    expected.insert(c.failing.begin(), c.failing.end());
    for (const auto& [name, bytes] : expected) folder.Write(name, bytes);
    for (const auto& [name, bytes] : c.replaced) folder.Write(name, bytes);
    const Fault fault = ExtractFault(path, folder.path(), 1, ExistingFiles::Replace);
    EXPECT_EQ(fault.file(), "MAP01.PCX");
    EXPECT_TRUE(
        std::string(fault.what()).starts_with("Не удалось распаковать элемент «MAP01.PCX»: "))
        << fault.what();
    EXPECT_EQ(Contents(folder), expected);
  }
}

TEST(Extract, ThreadsWriteTheSameFilesAndReportTheFirstFaultInIndexOrder) {
  std::vector<MemberRow> members;
  for (int i = 0; i < 200; ++i)
    members.push_back({"m" + std::to_string(i) + ".pcx", Pattern(1000 + 37 * i), i % 3 != 0});
  const std::string good = BuildArchive({.members = members});
  TestFolder source;
  const auto archive = PutArchive(source, good);
  TestFolder one, three;
  ExtractArchive(archive, one.path(), 1);
  ExtractArchive(archive, three.path(), 3);
  EXPECT_EQ(Contents(one).size(), 200u);
  EXPECT_EQ(Contents(three), Contents(one));

  // Members 51 and 151 are corrupt: whichever thread meets one first, member 51 is reported.
  std::string bad = good;
  for (std::uint32_t i : {150u, 50u})
    PutU32(bad, EntryOffset(i) + EntrySizeOffset,
           GetU32(bad, EntryOffset(i) + EntrySizeOffset) + 1);
  // Every member before the first failing one is written, on any thread, and then taken away
  // again with the file of the user's it wrote over.
  const std::map<std::string, std::string> untouched = {{"keep.txt", "not a member"}};
  for (unsigned threads : {1u, 3u}) {
    TestFolder folder;
    folder.Write("keep.txt", "not a member");
    folder.Write("M10.PCX", "the user's, written over");
    const Fault fault = ExtractFault(PutArchive(source, bad, "bad.lod"), folder.path(), threads,
                                     ExistingFiles::Replace);
    EXPECT_EQ(fault.file(), "m50.pcx") << threads;
    EXPECT_FALSE(folder.Has("m50.pcx"));
    EXPECT_EQ(Contents(folder), untouched) << threads;
  }
}

// ---- The program, run as a process ----

// Runs extract.dll, found beside this test program, in `folder` with the given arguments.
testing::ProgramRun RunExtract(const std::filesystem::path& folder,
                               const std::vector<std::string>& arguments) {
  Launch launch{"extract.dll", {}, folder};
  for (const auto& argument : arguments) launch.arguments.push_back(PathFromUtf8(argument));
  return testing::RunProgram(launch);
}

TEST(ExtractProgram, UnpacksIntoTheCurrentFolderFromAPathInAnyScript) {
  TestFolder source;
  TestFolder folder;
  const std::string archive = BuildArchive(
      {.members = {{"TILES1.PCX", Pattern(90000), true}, {"readme.txt", "as is", false}}});
  const auto path = PutArchive(source, archive, "данные игры.lod");
  const testing::ProgramRun run = RunExtract(folder.path(), {"-x", PathToUtf8(path)});
  EXPECT_EQ(run.exit_code, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
  const std::map<std::string, std::string> expected = {{"TILES1.PCX", Pattern(90000)},
                                                       {"readme.txt", "as is"}};
  EXPECT_EQ(Contents(folder), expected);
}

// Run by hand on a folder with a file in the way, the program replaces it only when given -o.
TEST(ExtractProgram, ReplacesAFileInTheWayOnlyWithO) {
  TestFolder source;
  const auto archive = PathToUtf8(
      PutArchive(source, BuildArchive({.members = {{"MAP01.PCX", Pattern(3000), true}}})));
  TestFolder folder;
  folder.Write("map01.pcx", "the user's");
  const testing::ProgramRun refused = RunExtract(folder.path(), {"-x", archive});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_TRUE(refused.errors.starts_with(
      "Не удалось распаковать элемент «MAP01.PCX»: в папке уже есть файл «map01.pcx»; "
      "распаковка его не заменяет"))
      << refused.errors;
  EXPECT_EQ(Contents(folder), (std::map<std::string, std::string>{{"map01.pcx", "the user's"}}));
  const testing::ProgramRun replaced = RunExtract(folder.path(), {"-x", "-o", archive});
  EXPECT_EQ(replaced.exit_code, 0) << replaced.errors;
  EXPECT_EQ(Contents(folder).size(), 1u);
  EXPECT_EQ(testing::ReadWholeFile(MemberFiles(folder.path()).Locate("MAP01.PCX")), Pattern(3000));
}

// The help, asked for alone, goes to stdout in the console's words: the usage first, every line
// within 80 columns; exit 0.
TEST(ExtractProgram, TheHelpIsTheUsageAndTheOptionsWithinEightyColumns) {
  TestFolder folder;
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--help"}, std::vector<std::string>{"-h"}}) {
    SCOPED_TRACE(arguments.front());
    const testing::ProgramRun run = RunExtract(folder.path(), arguments);
    EXPECT_EQ(run.exit_code, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    EXPECT_TRUE(run.output.starts_with("использование: extract.dll -x [-o] АРХИВ")) << run.output;
    EXPECT_NE(run.output.find("  -o "), std::string::npos) << run.output;
    for (std::size_t start = 0, end; start < run.output.size(); start = end + 1) {
      end = run.output.find('\n', start);
      EXPECT_LE(Utf8Characters(run.output.substr(start, end - start)), 80u) << run.output;
      if (end == std::string::npos) break;
    }
  }
  EXPECT_TRUE(folder.Names().empty());
}

TEST(ExtractProgram, AWrongCommandLineShowsUsageAndExitsWithTwo) {
  TestFolder source;
  TestFolder folder;
  const std::string archive =
      PathToUtf8(PutArchive(source, BuildArchive({.members = {{"a.txt", "a", false}}})));
  const std::vector<std::string> command_lines[] = {
      {},
      {"-x"},
      {archive},
      {"-y", archive},
      {"-X", archive},
      {"-x", archive, "extra"},
      {"-o", archive},
      {"-o", "-x", archive},
      {"-x", "-o", archive, "extra"},
      {"--help", "-x", archive},
  };
  for (const auto& arguments : command_lines) {
    const testing::ProgramRun run = RunExtract(folder.path(), arguments);
    EXPECT_EQ(run.exit_code, 2) << arguments.size() << " arguments";
    EXPECT_TRUE(run.errors.starts_with("использование: extract.dll -x [-o] АРХИВ")) << run.errors;
    EXPECT_EQ(run.output, "");
    EXPECT_TRUE(folder.Names().empty());
  }
}

TEST(ExtractProgram, AFaultIsOneLineNamingTheArchiveOrMemberAndExitsWithOne) {
  TestFolder source;
  std::string corrupt = BuildArchive({.members = {{"first.txt", "written, then taken away", false},
                                                  {"MAP01.PCX", Pattern(3000), true}}});
  PutU32(corrupt, EntryOffset(1) + EntrySizeOffset, 3001);
  const struct {
    std::string label;
    std::string archive;
    std::string first_words;
  } cases[] = {
      {"missing archive", PathToUtf8(source.path() / PathFromUtf8("нет.lod")),
       "Не удалось открыть файл «нет.lod»: "},
      {"bad name",
       PathToUtf8(PutArchive(source, BuildArchive({.members = {{"CON", "", false}}}), "bad.lod")),
       "Не удалось проверить архив «bad.lod»: "},
      {"corrupt member", PathToUtf8(PutArchive(source, corrupt, "corrupt.lod")),
       "Не удалось распаковать элемент «MAP01.PCX»: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TestFolder folder;
    const testing::ProgramRun run = RunExtract(folder.path(), {"-x", c.archive});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(run.errors.starts_with(c.first_words)) << run.errors;
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    EXPECT_EQ(run.output, "");
    EXPECT_TRUE(folder.Names().empty());
  }
}

using testing::SmallDisk;

// A disk that fills while members are written: the member whose bytes do not fit is a fault,
// whether its write, or only the flush as its file is closed, fails, and the folder is left as
// it was. The program reports it in one line and exits with 1.
TEST(ExtractProgram, AFullDiskIsAFaultNamingTheMemberAndLeavesNothing) {
  constexpr std::size_t Room = 64 << 10;  // sixteen pages of 4 KiB
  const struct {
    std::string label;
    std::vector<MemberRow> members;
    std::map<std::string, std::string> user_files;  // on the disk before
    std::string failing;                            // the member that does not fit
  } cases[] = {
      {"a write larger than the room left",
       {{"first.txt", Pattern(3000), false},
        {"MAP01.PCX", Noise(200000), true},
        {"later.txt", "x", false}},
       {},
       "MAP01.PCX"},
      // 40000 bytes stay in the stream's buffer until the file is closed.
      {"a member within one buffer, cut short as its file is closed",
       {{"first.txt", Pattern(30000), false},
        {"MAP02.PCX", Pattern(40000), true},
        {"later.txt", "x", false}},
       {},
       "MAP02.PCX"},
      {"a member that would write over a file of the user's",
       {{"first.txt", Pattern(3000), true}, {"MAP03.PCX", Noise(100000), false}},
       {{"map03.pcx", Pattern(4000)}},
       "MAP03.PCX"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TestFolder folder;
    SmallDisk disk(folder / "disk", Room);
    if (!disk.mounted()) GTEST_SKIP() << "no small disk to fill: " << disk.why();
    const auto archive = PutArchive(folder, BuildArchive({.members = c.members}));
    const std::filesystem::path on_disk = folder / "disk";
    for (const auto& [name, bytes] : c.user_files) testing::WriteWholeFile(on_disk / name, bytes);

    const testing::ProgramRun run = RunExtract(on_disk, {"-x", "-o", PathToUtf8(archive)});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.errors,
              "Не удалось записать файл «" + c.failing + "»: " + SystemReason(ENOSPC) + "\n");
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(Contents(on_disk), c.user_files);

    // On several threads another member may be the first in index order to find no room.
    for (unsigned threads : {1u, 3u}) {
      const Fault fault = ExtractFault(archive, on_disk, threads, ExistingFiles::Replace);
      EXPECT_EQ(fault.operation(), "записать файл") << threads;
      EXPECT_EQ(fault.reason(), SystemReason(ENOSPC)) << threads;
      if (threads == 1) {
        EXPECT_EQ(fault.file(), c.failing);
      }
      EXPECT_TRUE(std::any_of(c.members.begin(), c.members.end(), [&](const MemberRow& m) {
        return m.name == fault.file();
      })) << fault.file();
      EXPECT_EQ(Contents(on_disk), c.user_files) << threads;
    }
  }
}

}  // namespace
}  // namespace lodrepack
