// Running one of our programs to its end in a test, through the project's own launcher (the one
// that starts the unpacker), with what it writes on standard output caught as well.
#pragma once

#include <string>

#include "run/dialogue.h"

namespace lodrepack::testing {

struct ProgramRun {
  int exit_code = -1;  // -1 when the program did not exit of itself
  std::string output;  // what it wrote on standard output
  std::string errors;  // what it wrote on its error output
};

ProgramRun RunProgram(const Launch& launch);

}  // namespace lodrepack::testing
