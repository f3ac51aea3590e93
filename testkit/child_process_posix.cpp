#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "testkit/child_process.h"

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

bool CanRunAsAnotherUser() { return geteuid() == 0; }

int RunAsAnotherUser(const std::function<int()>& body) {
  constexpr uid_t Nobody = 65534;
  const pid_t child = fork();
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setresgid(Nobody, Nobody, Nobody) != 0 ||
        setresuid(Nobody, Nobody, Nobody) != 0)
      _exit(255);
    _exit(body());
  }
  if (child < 0) return -1;
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 255) return -1;
  return WEXITSTATUS(status);
}

void KillOwnProcessGroup() {
  kill(0, SIGKILL);
  for (;;) pause();
}

}  // namespace lodrepack::testing
