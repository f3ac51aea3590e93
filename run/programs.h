// Where the programs the run starts are found: next to our own executable first, then on the
// search path, never in the current folder.
#pragma once

#include <filesystem>
#include <string>

namespace lodrepack {

// The folder that holds our own executable.
std::filesystem::path OwnFolder();

// Where a program of that bare name is. A Fault when it is nowhere, or when the first file of
// that name found cannot be run.
std::filesystem::path FindProgram(const std::string& program);

}  // namespace lodrepack
