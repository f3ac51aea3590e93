// The file system's operations on the files of one folder made to fail, one at a time, for the
// test program that links failing_calls_linux.cpp: it defines the C library's functions that
// rename, remove, force to the disk, write and look at a name, in the program itself, so that
// every call to them (the libraries', std::filesystem's) comes there first. A call about a path
// under the folder, or a descriptor or stream open on one, is counted, and the chosen one fails
// with the chosen error; every other call goes on to the C library untouched.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace lodrepack::testing {

// From now on the `nth` operation on the folder's files fails with `error` (0 for none), and
// each is counted.
void FailNthCall(const std::filesystem::path& folder, int nth, int error);
// Nothing fails or is counted any more.
void StopFailingCalls();
// The operations counted since FailNthCall.
int CountedCalls();
// Those operations by the function called: "renameat2", "fsync", "statx" and so on.
std::map<std::string, int> CountedByOperation();
// The operation that failed, as "fsync /tmp/.../name"; empty while none has.
std::string FailedCall();

}  // namespace lodrepack::testing
