// Starting programs and finding them: where the programs the run starts are looked for (next to
// our own executable first, then in the absolute folders of the search path, never in the
// current folder), and a started program that can be waited for, asked how it ended, or ended.
// What differs between the systems is in process_posix.cpp and process_win32.cpp.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace lodrepack {

// A program to start: found by FindProgram, and started in `folder` with `arguments`, each
// passed as one argument whatever it holds.
struct Launch {
  std::string program;  // a bare file name, such as "extract.dll"
  std::vector<std::filesystem::path> arguments;
  std::filesystem::path folder;
};

struct ProcessExit {
  bool exited = false;  // false when the process was killed or crashed
  int code = 0;         // the exit status, or the signal or exception number
  std::string errors;   // what it wrote on its error output
};

// A started program. Destroying it waits for the program to end, so that nothing it does
// outlives its owner: Kill() first when it must not go on.
class ChildProcess {
 public:
  virtual ~ChildProcess() = default;
  // Waits until the process has ended.
  virtual ProcessExit Wait() = 0;
  // Waits at most `timeout`; true once the process has ended, and Wait() then returns at once.
  virtual bool WaitFor(std::chrono::milliseconds timeout) = 0;
  // Ends the process at once, if it has not ended yet; Wait() still has to be called.
  virtual void Kill() = 0;
};

enum class ConsoleWindow {
  Shared,        // the child writes to our own console (the console front end)
  NewMinimized,  // the child gets a console of its own, shown minimized (the windows)
};

// The environment variable through which a started program learns its starter's process ID, on
// POSIX, so that it can end with it (unpacker/end_with_parent.h); Windows puts every started
// program in a job that ends with its starter instead.
inline constexpr const char* StarterVariable = "LODREPACK_STARTER";

// Starts the program, found by FindProgram; its error output is collected and handed back by
// Wait(). A program that cannot be found or started is a Fault.
std::unique_ptr<ChildProcess> StartProcess(const Launch& launch, ConsoleWindow console);

// The program that is running now.
std::filesystem::path RunningProgram();

// The folder that holds our own executable; a Fault when the system cannot tell.
std::filesystem::path OwnFolder();

// Where a program of that bare name is. A Fault when it is nowhere, or when the first file of
// that name found cannot be run.
std::filesystem::path FindProgram(const std::string& program);

}  // namespace lodrepack
