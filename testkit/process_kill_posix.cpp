#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "testkit/process_kill.h"

namespace lodrepack::testing {

bool CanKillARunInAChild() { return true; }

bool RunAndKillInAChild(const std::function<void()>& body) {
  // The programs the child starts come to us when it dies, so that they are waited for too.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  const pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    body();
    _exit(0);
  }
  if (child < 0) std::abort();
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // Whatever of its group is left (the unpacker, dying from the same signal) is ours now.
  kill(-child, SIGKILL);
  while (waitpid(-child, nullptr, 0) > 0 || errno == EINTR) {
  }
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

void KillOwnProcessGroup() {
  kill(0, SIGKILL);
  for (;;) pause();
}

}  // namespace lodrepack::testing
