// The Windows console's close, log-off and shut-down: the handler asks the run to stop and holds
// the program (which Windows ends once the handler returns) until the run has cleaned up.
#include <windows.h>

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "app/console_stop.h"
#include "app/console_stop_win32.h"

namespace lodrepack {
namespace {

TEST(ConsoleStop, ClosingTheConsoleHoldsTheProgramUntilTheRunHasEnded) {
  EXPECT_FALSE(console_stop::StopRequested());
  auto handled =
      std::async(std::launch::async, [] { return console_stop::OnConsoleEvent(CTRL_CLOSE_EVENT); });
  // The handler holds on until the run has ended: it is seen holding before the run ends.
  while (!console_stop::Holding()) std::this_thread::yield();
  EXPECT_TRUE(console_stop::StopRequested());
  console_stop::RunEnded();
  EXPECT_EQ(handled.get(), TRUE);
  EXPECT_FALSE(console_stop::Holding());
  // Once the run has ended, the events that end the program let it go at once.
  EXPECT_EQ(console_stop::OnConsoleEvent(CTRL_SHUTDOWN_EVENT), TRUE);
  EXPECT_EQ(console_stop::OnConsoleEvent(CTRL_C_EVENT), TRUE);
}

}  // namespace
}  // namespace lodrepack
