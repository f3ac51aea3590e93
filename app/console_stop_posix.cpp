/*
 * Sets a flag when SIGINT, SIGTERM or SIGHUP arrives, and StopRequested reads it; the flag changes
 * only after CatchStopRequests has run.
 */
#include <csignal>

#include <atomic>

#include "app/console_stop.h"

namespace lodrepack::console_stop {
namespace {

std::atomic<bool> stop_requested{false};

void OnStopSignal(int) { stop_requested = true; }

}  // namespace

void CatchStopRequests() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

bool StopRequested() { return stop_requested; }

// No handler holds the program here, so there is nothing to release.
void RunEnded() {}

}  // namespace lodrepack::console_stop
