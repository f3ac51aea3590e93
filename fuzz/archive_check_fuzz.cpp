// The run's first look at a chosen archive: its header and index read from the input, held in
// memory as the archive's bytes, the number of entries and every name checked. Any input must
// end in success or a Fault whose message is well-formed UTF-8; anything else (a crash, another
// exception, a sanitizer report) is a finding. An index that passes every check is written
// again by the writer, in memory, and must read back as it was but for its reserved fields,
// which the writer leaves zeros.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/archive_writer.h"
#include "base/byte_access.h"
#include "base/fault.h"
#include "fuzz/fuzz_utf8.h"

namespace {

using namespace lodrepack;

void CheckWrittenAgain(const ArchiveIndex& index) {
  MemoryFile again("again.lod");
  WriteHeader(again, index.header);
  WriteIndex(again, index.entries);
  const ArchiveIndex back = ReadArchiveIndex(again);
  std::vector<IndexEntry> expected = index.entries;
  for (IndexEntry& entry : expected) entry.reserved1 = entry.reserved2 = 0;
  if (back.header != index.header || back.entries != expected) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MemoryFile archive("check.lod", {data, size});
  std::optional<ArchiveIndex> checked;
  try {
    const ArchiveIndex index = ReadArchiveIndex(archive);
    if (index.file_size != size || index.entries.size() != CountEntries(index.header)) std::abort();
    checked = ReadArchiveIndex(archive, EveryIndexCheck);
  } catch (const Fault& fault) {
    fuzz::ExpectWellFormed(fault.what());
  }
  // A Fault from writing a checked index again is a finding: it is left uncaught.
  if (checked) CheckWrittenAgain(*checked);
  return 0;
}
