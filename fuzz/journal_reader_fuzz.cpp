// The journal's reader over any bytes: it either refuses them with a well-formed Fault or reads
// records that the journal's writer writes back to the very same records. Every name it lets
// through stays in the folder and is one a run could have written there.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/fault.h"
#include "base/text.h"
#include "fuzz/fuzz_utf8.h"
#include "run/run_journal.h"

namespace {

using namespace lodrepack;

void ExpectInFolder(const std::filesystem::path& name) {
  const std::string text = PathToUtf8(name);
  if (text.empty() || text == "." || text == ".." ||
      text.find_first_of(std::string_view("/\\:\0", 4)) != std::string::npos)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  JournalContents contents;
  try {
    contents = ParseJournal(text);
  } catch (const Fault& fault) {
    fuzz::ExpectWellFormed(fault.what());
    return 0;
  }
  if (contents.archive.empty()) return 0;  // no whole record yet
  ExpectInFolder(contents.archive);
  for (const auto& file : contents.set_aside) {
    ExpectInFolder(file.name);
    if (!IsAsideName(PathToUtf8(file.aside))) std::abort();
  }
  for (const auto& name : contents.created)
    if (!IsCreatedName(PathToUtf8(name))) std::abort();
  for (const auto& made : contents.made)
    if (!IsCreatedName(PathToUtf8(made.name))) std::abort();
  if (!(ParseJournal(JournalText(contents)) == contents)) std::abort();
  return 0;
}
