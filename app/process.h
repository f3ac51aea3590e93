// Starting the unpacker: the part of launching a program that every front end shares.
#pragma once

#include <filesystem>
#include <memory>

#include "run/dialogue.h"
#include "run/programs.h"

namespace lodrepack {

enum class ConsoleWindow {
  Shared,        // the child writes to our own console (the console front end)
  NewMinimized,  // the child gets a console of its own, shown minimized (the windows)
};

// Starts the program; its error output is collected and handed back by Wait(). A program that
// cannot be started is a Fault.
std::unique_ptr<ChildProcess> StartProcess(const Launch& launch, ConsoleWindow console);

}  // namespace lodrepack
