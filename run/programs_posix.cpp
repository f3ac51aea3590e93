/*
 * Looks for the program in our own folder, then in each absolute PATH folder, and returns the
 * first candidate that is an executable regular file. Missing candidates are skipped; the Fault
 * reports the first existing one that cannot run, if any.
 */
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "base/fault.h"
#include "base/file_identity.h"
#include "base/text.h"
#include "run/programs.h"

namespace lodrepack {
namespace {

// Why the file cannot be started as a program; nothing when it can, or when there is no file.
std::optional<std::string> CannotRun(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  // The error_code overload reports a missing or unreachable path as a non-existent status instead
  // of throwing.
  if (!std::filesystem::exists(status)) return std::nullopt;
  if (!std::filesystem::is_regular_file(status)) return "это не файл программы";
  if (access(path.c_str(), X_OK) != 0)
    return "файл есть, но запустить его нельзя: " + SystemReason(errno);
  // An empty text, unlike nullopt, means the file can run.
  return std::string();
}

}  // namespace

std::filesystem::path OwnFolder() {
  const std::filesystem::path self = RunningProgram();
  return self.empty() ? std::filesystem::current_path() : self.parent_path();
}

std::filesystem::path FindProgram(const std::string& program) {
  std::vector<std::filesystem::path> candidates{OwnFolder() / program};
  const char* path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "";
  while (!folders.empty()) {
    auto end = folders.find(':');
    // Only absolute folders: the program is never taken from the current folder.
    if (const std::filesystem::path folder(std::string(folders.substr(0, end)));
        folder.is_absolute())
      candidates.push_back(folder / program);
    // Without a further ':' the last folder is done; an empty entry gives an empty relative path
    // and is skipped.
    folders = end == std::string_view::npos ? std::string_view{} : folders.substr(end + 1);
  }
  std::optional<std::string> refusal;
  for (const auto& candidate : candidates) {
    auto problem = CannotRun(candidate);
    if (problem && problem->empty()) return candidate;
    // Only the first existing but unrunnable candidate's reason is kept for the Fault.
    if (problem && !refusal) refusal = PathToUtf8(candidate) + ": " + *problem;
  }
  throw Fault("запустить программу", program,
              refusal ? *refusal : "её нет ни рядом с lodrepack, ни в папках поиска программ");
}

}  // namespace lodrepack
