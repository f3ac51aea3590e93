// How the console front end is asked to stop: Ctrl+C, and the signals or console events that
// mean the same. Each asks the run to stop at its next step; the run then leaves the folder as
// it was. Where the system ends the program as soon as the handler returns (the console window
// closed, log-off, shut-down on Windows), the handler holds the program until the run has ended
// and cleaned up.
#pragma once

namespace lodrepack::console_stop {

// From now on: SIGINT, SIGTERM and SIGHUP (the terminal closed) on Linux; on Windows Ctrl+C,
// Ctrl+Break, the console's close, log-off and shut-down. (A reader that quits is no signal to
// stop: the program takes a broken pipe as an error of its write, TakeBrokenPipesAsErrors.)
void CatchStopRequests();
bool StopRequested();
// The run has ended and cleaned up after itself: a handler that holds the program lets it go.
void RunEnded();

}  // namespace lodrepack::console_stop
