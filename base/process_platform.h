// What base/process.cpp asks of the system, defined once per platform in process_posix.cpp and
// process_win32.cpp. Only base/process*.cpp include this.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lodrepack::process_platform {

// The folders of the search path, in order, as written there (relative ones too).
std::vector<std::filesystem::path> SearchFolders();

// Why the file cannot be started as a program; an empty text when it can; nothing when there is
// no file of that name.
std::optional<std::string> CannotRun(const std::filesystem::path& path);

}  // namespace lodrepack::process_platform
