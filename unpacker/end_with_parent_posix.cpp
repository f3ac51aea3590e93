#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "unpacker/end_with_parent.h"

namespace lodrepack {

void EndWithParent() {
  const pid_t parent = getppid();
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // A parent that ended before the request was made is not waited for.
  if (getppid() != parent) _exit(1);
}

}  // namespace lodrepack
