// What both halves of the folder lock (folder_lock_posix.cpp, folder_lock_win32.cpp) say when a
// folder cannot be locked, written once in folder_lock.cpp. Only the lock's files include this.
#pragma once

#include <string>

#include "base/fault.h"
#include "run/folder_lock.h"

namespace lodrepack::folder_lock {

// A refusal to start in the folder, named as `folder_name`, for `reason`.
Fault Refused(const std::string& folder_name, const std::string& reason);
// Something that is no lock file stands under the lock's name: `what` ("папка").
Fault SomethingInTheWay(const std::string& folder_name, const char* what);
// Another run holds the lock.
FolderBusy AnotherRunWorks(const std::string& folder_name);

}  // namespace lodrepack::folder_lock
