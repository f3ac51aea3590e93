// The unpacker over any archive, in a scratch folder emptied after each input that holds, besides
// the archive, files named like two of the seeds' members in another case and one file of the
// user's. Any input must end in success or a Fault; then the archive is as it was and no
// temporary file is left. After a success every member's file holds as many bytes as its entry
// says, under its name as stored, and no other case of its name is left; the user's file stays.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "archive/archive_reader.h"
#include "archive/member_names.h"
#include "base/fault.h"
#include "fuzz/fuzz_utf8.h"
#include "fuzz/scratch.h"
#include "testkit/test_folder.h"
#include "unpacker/extract.h"

namespace {

using namespace lodrepack;

// The stored names of the archive's members, or none when its index cannot be read.
std::set<std::string> MemberNames(const std::filesystem::path& archive) {
  std::set<std::string> names;
  try {
    for (const IndexEntry& entry : ReadArchiveIndex(archive).entries)
      names.insert(StoredName(entry.name));
  } catch (const Fault&) {
  }
  return names;
}

bool IsTemporaryName(const std::string& name) {
  if (!name.starts_with("~extract") || !name.ends_with(".tmp")) return false;
  const std::string serial = name.substr(8, name.size() - 12);
  return !serial.empty() && serial.find_first_not_of("0123456789") == std::string::npos;
}

void CheckFolder(const std::filesystem::path& folder, const std::filesystem::path& archive,
                 const std::uint8_t* data, std::size_t size) {
  const std::set<std::string> members = MemberNames(archive);
  for (const auto& item : std::filesystem::directory_iterator(folder)) {
    const std::string name = item.path().filename().native();
    if (IsTemporaryName(name) && !members.contains(name)) {
      std::fprintf(stderr, "a temporary file is left: %s\n", name.c_str());
      std::abort();
    }
  }
  const std::string bytes = testing::ReadWholeFile(archive);
  if (bytes.size() != size ||
      (size != 0 && bytes.compare(0, size, reinterpret_cast<const char*>(data), size) != 0)) {
    std::fputs("the archive was changed\n", stderr);
    std::abort();
  }
}

// Files standing in the folder before the unpacker runs.
const char* const Present[] = {"tiles1.pcx", "FONT.fnt", "keep.txt"};

// After a success: the folder holds the archive, each member under its stored name, and the
// files that were there and are no member in any case.
void CheckMembers(const std::filesystem::path& folder, const std::filesystem::path& archive) {
  std::set<std::string> expected = {"a.lod"};
  std::set<std::string> lower_members;
  for (const IndexEntry& entry : ReadArchiveIndex(archive).entries) {
    const std::string name = StoredName(entry.name);
    expected.insert(name);
    lower_members.insert(LowerName(name));
    if (std::filesystem::file_size(MemberPath(folder, name)) != entry.size) {
      std::fprintf(stderr, "member %s has the wrong size\n", name.c_str());
      std::abort();
    }
  }
  for (const char* name : Present)
    if (!lower_members.contains(LowerName(name))) expected.insert(name);
  std::set<std::string> found;
  for (const auto& item : std::filesystem::directory_iterator(folder))
    found.insert(item.path().filename().native());
  if (found != expected) {
    std::fputs("the folder holds other files than the members and the user's\n", stderr);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::EmptyScratchFolder();
  const auto folder = fuzz::ScratchFolder();
  const auto archive = fuzz::WriteInput("a.lod", data, size);
  for (const char* name : Present)
    testing::WriteWholeFile(folder / name, std::string("was here: ") + name);
  try {
    ExtractArchive(archive, folder);
    CheckFolder(folder, archive, data, size);
    CheckMembers(folder, archive);
  } catch (const Fault& fault) {
    fuzz::ExpectWellFormed(fault.what());
    CheckFolder(folder, archive, data, size);
  }
  fuzz::EmptyScratchFolder();
  return 0;
}
