// Running a piece of a test in a child process: one that ends the way a killed program does, by
// SIGKILL to its whole process group, the programs it started included; or one that runs as
// another user. Where the system has no such child (Windows), a test says so and is skipped.
#pragma once

#include <functional>

namespace lodrepack::testing {

// Whether this system can run RunAndKillInAChild.
bool CanKillARunInAChild();
// Runs `body` in a child process of a process group of its own and waits until the child and
// every program it started have ended. True when the child was killed (by KillOwnProcessGroup),
// false when `body` returned.
bool RunAndKillInAChild(const std::function<void()>& body);
// Called in such a child: kills it and every program of its group at once.
[[noreturn]] void KillOwnProcessGroup();

// Whether this process may run a child as another user (it is root, on POSIX).
bool CanRunAsAnotherUser();
// Runs `body` in a child process as the user "nobody" and returns what it returns (its exit
// status), or -1 when the child could not become that user or did not exit of itself.
int RunAsAnotherUser(const std::function<int()>& body);

}  // namespace lodrepack::testing
