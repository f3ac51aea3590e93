// Catching the one error type in tests: what an action throws as a Fault, if it throws one.
#pragma once

#include <optional>
#include <string>

#include "base/fault.h"

namespace lodrepack::testing {

// The Fault that `action` throws, or nothing when it throws none.
template <class Action>
std::optional<Fault> CaughtFault(Action&& action) {
  try {
    action();
  } catch (const Fault& fault) {
    return fault;
  }
  return std::nullopt;
}

// The whole text of the Fault that `action` throws, or "" when it throws none.
template <class Action>
std::string FaultText(Action&& action) {
  const std::optional<Fault> fault = CaughtFault(action);
  return fault ? fault->what() : "";
}

}  // namespace lodrepack::testing
