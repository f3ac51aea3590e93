/*
 * Windows has no such child, so the body never runs and callers skip.
 */
#include <cstdlib>

#include "testkit/process_kill.h"

namespace lodrepack::testing {

bool CanKillARunInAChild() { return false; }

bool RunAndKillInAChild(const std::function<void()>&) { return false; }

void KillOwnProcessGroup() { std::abort(); }

}  // namespace lodrepack::testing
