// The work-file readers over any bytes. The first byte of the input says, bit by bit, whether
// each call reads a name or a number; the rest is the list. Reading stops at the first Fault.
// What was read must come back the same through ListWriter and ListReader: a name without a
// line break or leading space, a number no larger than ListNumberLimit.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "archive/work_files.h"
#include "base/fault.h"
#include "fuzz/fuzz_utf8.h"
#include "fuzz/scratch.h"

namespace {

using namespace lodrepack;
using Value = std::variant<std::string, std::uint32_t>;

bool WantsNumber(std::uint8_t selector, std::size_t call) { return (selector >> (call % 8)) & 1; }

// Reads values until the first Fault, at most `limit` of them.
std::vector<Value> ReadAll(const std::filesystem::path& path, std::uint8_t selector,
                           std::size_t limit) {
  std::vector<Value> values;
  auto reader = ListReader::Open(path);
  try {
    for (std::size_t call = 0; call < limit; ++call) {
      if (WantsNumber(selector, call))
        values.emplace_back(reader.NextNumber());
      else
        values.emplace_back(reader.NextName());
    }
  } catch (const Fault& fault) {
    fuzz::ExpectWellFormed(fault.what());
  }
  return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz::EmptyScratchFolder();  // ListWriter creates its list new: the last input's must go
  const std::uint8_t selector = data[0];
  const auto list = fuzz::WriteInput("list", data + 1, size - 1);
  const std::vector<Value> values = ReadAll(list, selector, size + 1);

  auto writer = ListWriter::Create(fuzz::ScratchFolder() / "again");
  for (const Value& value : values) {
    if (const auto* name = std::get_if<std::string>(&value)) {
      if (name->find('\n') != std::string::npos || name->starts_with(' ')) std::abort();
      writer.AppendName(*name);
    } else {
      if (std::get<std::uint32_t>(value) > ListNumberLimit) std::abort();
      writer.AppendNumber(std::get<std::uint32_t>(value));
    }
  }
  writer.Close();
  if (ReadAll(fuzz::ScratchFolder() / "again", selector, values.size()) != values) std::abort();
  return 0;
}
