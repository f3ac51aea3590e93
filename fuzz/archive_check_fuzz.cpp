// The run's first look at a chosen archive: its header and index read from the file, the number
// of entries and every name checked. Any input must end in success or a Fault whose message is
// well-formed UTF-8; anything else (a crash, another exception, a sanitizer report) is a finding.
#include <cstdint>
#include <cstdlib>

#include "archive/archive_check.h"
#include "base/fault.h"
#include "fuzz/fuzz_utf8.h"
#include "fuzz/scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lodrepack;
  const auto archive = fuzz::WriteInput("check.lod", data, size);
  try {
    const ArchiveIndex index = ReadArchiveIndex(archive);
    if (index.file_size != size || index.entries.size() != CountEntries(index.header)) std::abort();
    ReadArchiveIndex(archive, EveryIndexCheck);
  } catch (const Fault& fault) {
    fuzz::ExpectWellFormed(fault.what());
  }
  return 0;
}
