// Member names that no build may write as a file, each with the reason the name rules give: one
// table for the name rules' own tests, the unpacker's and the run's.
#pragma once

#include <string>
#include <vector>

namespace lodrepack::testing {

struct BadName {
  std::string name;
  std::string problem;
};

const std::vector<BadName>& BadNames();

}  // namespace lodrepack::testing
