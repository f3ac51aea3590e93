#include "base/fault.h"

#include <cerrno>
#include <utility>

#include "base/text.h"

namespace lodrepack {

Fault::Fault(std::string operation, std::string file, std::string reason)
    : std::runtime_error("Не удалось " + operation + " «" + file + "»: " + reason),
      operation_(std::move(operation)),
      file_(std::move(file)),
      reason_(std::move(reason)) {}

std::string DisplayName(const std::filesystem::path& path) {
  auto name = path.filename();
  return DisplayPath(name.empty() ? path : name);
}

std::string DisplayPath(const std::filesystem::path& path) { return DisplayText(PathToUtf8(path)); }

}  // namespace lodrepack
