#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "base/process.h"
#include "unpacker/end_with_parent.h"

namespace lodrepack {

// Only a program started by one of ours says who started it; run by hand, the unpacker goes on
// whatever its shell does.
void EndWithParent() {
  const char* starter = std::getenv(StarterVariable);
  if (starter == nullptr) return;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // A starter that ended before the request was made is not waited for.
  if (std::to_string(getppid()) != starter) _exit(1);
}

}  // namespace lodrepack
