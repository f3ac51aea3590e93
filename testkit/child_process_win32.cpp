/*
 * Windows stubs: no child can be killed with its group or run as another user, so callers report
 * skips.
 */
#include <cstdlib>

#include "testkit/child_process.h"

namespace lodrepack::testing {

bool CanKillARunInAChild() { return false; }

bool RunAndKillInAChild(const std::function<void()>&) { return false; }

void KillOwnProcessGroup() { std::abort(); }

bool CanRunAsAnotherUser() { return false; }

int RunAsAnotherUser(const std::function<int()>&) { return -1; }

}  // namespace lodrepack::testing
