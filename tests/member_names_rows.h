// The cases of member names whose text holds controls that are no control byte, and how each is
// shown. They differ by platform, as names are read differently: as UTF-8 on Linux, in the ANSI
// code page on Windows.
#pragma once

#include <string>
#include <vector>

namespace lodrepack {

struct ShownName {
  std::string name;
  std::string shown;
};

// A C1 or a bidirectional control in a name's UTF-8 on Linux; on Windows each byte that the ANSI
// code page reads as a C1 control (the bytes it leaves undefined), beside the bytes of the same
// range that it reads as letters.
std::vector<ShownName> ControlCharacterNames();

}  // namespace lodrepack
