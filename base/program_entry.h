// Where each console program of ours begins: the platform's entry point (main, or wmain on
// Windows, which takes any path as UTF-16) hands the command line's words after the program's
// name to ProgramMain, which the program defines. What a command line means that differs by
// platform is told here too.
#pragma once

#include <filesystem>
#include <vector>

namespace lodrepack {

// Defined once by each program that links the entry point.
int ProgramMain(const std::vector<std::filesystem::path>& arguments);

// Whether a word asks for help in the platform's own way besides --help: "/?" on Windows.
bool IsPlatformHelpWord(const std::filesystem::path& word);

}  // namespace lodrepack
