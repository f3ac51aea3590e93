/*
 * Joins the program and its arguments into one command line, wrapping in double quotes each
 * argument that holds a space or tab.
 */
#include "app/dialogue.h"

#include "archive/fault.h"

namespace lodrepack {

std::string Launch::CommandLine() const {
  std::string line = program;
  for (const auto& argument : arguments) {
    std::string text = PathToUtf8(argument);
    line += ' ';
    line += text.find_first_of(" \t") == std::string::npos ? text : "\"" + text + "\"";
  }
  return line;
}

}  // namespace lodrepack
