/*
 * Builds the text of the project's faults and turns whatever exception is being handled into one
 * line for the user. Paths in messages go through DisplayText as UTF-8.
 */
#include "base/fault.h"

#include <cerrno>
#include <new>
#include <utility>

#include "base/text.h"

namespace lodrepack {

Fault::Fault(std::string operation, std::string file, std::string reason)
    : std::runtime_error(FailedText(operation, file) + ": " + reason),
      operation_(std::move(operation)),
      file_(std::move(file)),
      reason_(std::move(reason)) {}

std::string FailedText(const std::string& operation, const std::string& file) {
  return "Не удалось " + operation + " «" + file + "»";
}

std::string CurrentFailure(const std::string& what_failed, const std::string& out_of_memory) {
  const std::string lead = what_failed.empty() ? "" : what_failed + ": ";
  // Rethrows the exception in flight. This works only inside a handler; with none active,
  // std::terminate runs.
  try {
    throw;
  } catch (const Fault& fault) {
    // A Fault already names its operation and file, so `lead` is not put before it.
    return fault.what();
  } catch (const std::bad_alloc&) {
    return out_of_memory;
  } catch (const std::exception& error) {
    return lead + error.what();
  } catch (...) {
    return what_failed.empty() ? "непредвиденный сбой программы" : lead + "непредвиденный сбой";
  }
}

std::string DisplayName(const std::filesystem::path& path) {
  auto name = path.filename();
  // A path such as "dir/" or a root has an empty filename, and the whole path is shown then.
  return DisplayPath(name.empty() ? path : name);
}

std::string DisplayPath(const std::filesystem::path& path) { return DisplayText(PathToUtf8(path)); }

}  // namespace lodrepack
