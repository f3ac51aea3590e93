#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "app/console_stop.h"
#include "app/console_stop_win32.h"

namespace lodrepack::console_stop {
namespace {

std::atomic<bool> stop_requested{false};
std::mutex mutex;
std::condition_variable ended;
bool run_ended = false;
int holding = 0;

}  // namespace

int __stdcall OnConsoleEvent(unsigned long event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      stop_requested = true;
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: {
      // Windows ends the program once this returns, and after some seconds in any case: the
      // run is told to stop, and the program is held here until it has cleaned up.
      stop_requested = true;
      std::unique_lock lock(mutex);
      ++holding;
      ended.wait(lock, [] { return run_ended; });
      --holding;
      return TRUE;
    }
  }
  return FALSE;
}

void CatchStopRequests() {
  SetConsoleCtrlHandler(reinterpret_cast<PHANDLER_ROUTINE>(OnConsoleEvent), TRUE);
}

bool StopRequested() { return stop_requested; }

void RunEnded() {
  {
    std::lock_guard lock(mutex);
    run_ended = true;
  }
  ended.notify_all();
}

bool Holding() {
  std::lock_guard lock(mutex);
  return holding > 0;
}

}  // namespace lodrepack::console_stop
