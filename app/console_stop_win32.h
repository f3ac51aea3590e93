// What the tests reach of the Windows console's stop handling (console_stop_win32.cpp).
#pragma once

namespace lodrepack::console_stop {

// The console's handler, as Windows calls it.
int __stdcall OnConsoleEvent(unsigned long event);
// Whether a handler is holding the program until the run has ended.
bool Holding();

}  // namespace lodrepack::console_stop
