// The unpacker over any archive, in a scratch folder emptied after each input. Any input must
// end in success or a Fault; then the archive is as it was and no temporary file is left, and
// after a success every member's file holds as many bytes as its entry says.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "archive/archive_check.h"
#include "archive/fault.h"
#include "archive/file.h"
#include "archive/member_names.h"
#include "fuzz/fuzz_utf8.h"
#include "fuzz/scratch.h"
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
  const std::string bytes = ReadWholeFile(archive);
  if (bytes.size() != size ||
      (size != 0 && bytes.compare(0, size, reinterpret_cast<const char*>(data), size) != 0)) {
    std::fputs("the archive was changed\n", stderr);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::EmptyScratchFolder();
  const auto folder = fuzz::ScratchFolder();
  const auto archive = fuzz::WriteInput("a.lod", data, size);
  try {
    ExtractArchive(archive, folder);
    CheckFolder(folder, archive, data, size);
    for (const IndexEntry& entry : ReadArchiveIndex(archive).entries)
      if (std::filesystem::file_size(MemberPath(folder, StoredName(entry.name))) != entry.size)
        std::abort();
  } catch (const Fault& fault) {
    fuzz::ExpectWellFormed(fault.what());
    CheckFolder(folder, archive, data, size);
  }
  fuzz::EmptyScratchFolder();
  return 0;
}
