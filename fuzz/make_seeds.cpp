// Writes the seed corpora of the fuzz targets from the project's own archive builders:
//   lodrepack-fuzz-seeds FOLDER   makes FOLDER/archive (archives), FOLDER/list (work lists) and
//                                 FOLDER/journal (journals).
// Each seed is small, so that libFuzzer's length limit keeps it whole.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testkit/archive_builder.h"
#include "testkit/demo_archive.h"

namespace {

using lodrepack::testing::ArchiveTable;
using lodrepack::testing::BuildArchive;

// Writes the bytes unchanged, in binary mode, replacing any file of that name.
void Put(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The archive seeds: one with no members, a mix of names, cases and sizes with an empty member
// among them, two names equal but for case, one member whose fourth field is 600, and a cut-down
// demo.
std::vector<std::string> Archives() {
  std::vector<std::string> archives;
  archives.push_back(BuildArchive({}));
  archives.push_back(BuildArchive({{
      {"TILES1.PCX", std::string(300, 'x') + "end", true},
      {"sound.wav", "RIFF....WAVE", false},
      {"abcdefgh.def", std::string(30, '\7'), true},
      {"EMPTY.TXT", "", false},
      {"Font.FNT", std::string(700, 'f'), true},
  }}));
  archives.push_back(BuildArchive({{{"a.txt", "one"}, {"A.TXT", "two"}}}));  // same name twice
  archives.push_back(BuildArchive({{{"x.pal", std::string(64, '\1'), false, 600}}}));  // a gap
  // Seed 3 of the demo profile is kept to 24 members, and each content is cut to its size modulo
  // 200. A 450-byte member keeps 50 bytes, so the seed stays small.
  ArchiveTable demo = lodrepack::demo::MakeArchive(lodrepack::demo::FindProfile("demo"), 3);
  demo.members.resize(24);
  for (auto& member : demo.members) member.content.resize(member.content.size() % 200);
  archives.push_back(BuildArchive(demo));
  return archives;
}

// Each selector byte is built apart or closed as its own literal, because a hex escape would take
// in the hex digits after it. The first seed holds NUL bytes, so its length 27 is given, covering
// the literal's 26 characters and its closing NUL.
std::vector<std::string> Lists() {
  // The first byte chooses names (0) or numbers (1) call by call, lowest bit first.
  return {
      std::string("\x00", 1) + std::string("TILES1.PCX\0\0\r\nmap01.pcx\0\r\n", 27),
      "\xff"
      "0\r\n2147483647\r\n 17 \r\n\t5\r\n1234\n99",
      "\x55"
      "a.txt\r\n320092\r\n  b.def\r\n12\r\nc\r\r\n",
      "\x0f"
      "1\r\n2\r\n-1\r\nname\r\n",
  };
}

// Three journals share one start: a full run through settle complete, one settled as undo, and one
// cut off inside a record.
std::vector<std::string> Journals() {
  const std::string start =
      "lodrepack journal 2\nfolder 2049:12\narchive my%20a.lod 2049:13 4 900\n";
  return {
      start +
          "aside B.PCX lodrepack.aside.1 2049:14\naside lod.lod lodrepack.aside.2 2049:15\n"
          "unpack\ncreate name.$$$\ncreate lod.lod.partial\nmade name.$$$ "
          "2049:17:1797261923000000001\n"
          "made lod.lod.partial 2049:16\npacked\nplace 2049:16 400\nsettle complete\n",
      start + "unpack\ncreate rs\nsettle undo\n",
      start + "unpack\nplac",
  };
}

}  // namespace

// Exits 2 unless exactly one folder is named. Each seed is written as seedN, in the order its
// builder returns it.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: lodrepack-fuzz-seeds FOLDER\n", stderr);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder / "archive");
  std::filesystem::create_directories(folder / "list");
  std::filesystem::create_directories(folder / "journal");
  const auto archives = Archives();
  for (std::size_t i = 0; i < archives.size(); ++i)
    Put(folder / "archive" / ("seed" + std::to_string(i) + ".lod"), archives[i]);
  const auto lists = Lists();
  for (std::size_t i = 0; i < lists.size(); ++i)
    Put(folder / "list" / ("seed" + std::to_string(i)), lists[i]);
  const auto journals = Journals();
  for (std::size_t i = 0; i < journals.size(); ++i)
    Put(folder / "journal" / ("seed" + std::to_string(i)), journals[i]);
  return 0;
}
