// Starting the unpacker: the part of launching a program that every front end shares.
#pragma once

#include <filesystem>
#include <memory>

#include "app/dialogue.h"

namespace lodrepack {

enum class ConsoleWindow {
  Shared,        // the child writes to our own console (the console front end)
  NewMinimized,  // the child gets a console of its own, shown minimized (the windows)
};

// The folder that holds our own executable.
std::filesystem::path OwnFolder();

// Where a program of that bare name is: next to our own executable, else on the search path.
// A Fault when it is nowhere.
std::filesystem::path FindProgram(const std::string& program);

// Starts the program; its error output is collected and handed back by Wait(). A program that
// cannot be started is a Fault.
std::unique_ptr<ChildProcess> StartProcess(const Launch& launch, ConsoleWindow console);

}  // namespace lodrepack
