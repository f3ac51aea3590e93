#include "run/folder_lock.h"

#include "base/file.h"
#include "run/folder_lock_platform.h"

namespace lodrepack {

void TakeAwayLeftLock(const std::filesystem::path& folder) {
  if (WhatStands(folder / LockName) != Standing::PlainFile) return;
  try {
    FolderLock taken(folder);
  } catch (const Fault&) {
    // A run at work there, or a folder this one could not have run in: the file is not its own.
  }
}

namespace folder_lock {

Fault Refused(const std::string& folder_name, const std::string& reason) {
  return Fault("начать упаковку в папке", folder_name, reason);
}

Fault SomethingInTheWay(const std::string& folder_name, const char* what) {
  return Refused(folder_name, std::string("под именем ") + LockName + " в ней стоит " + what);
}

FolderBusy AnotherRunWorks(const std::string& folder_name) {
  return FolderBusy("начать упаковку в папке", folder_name,
                    "в этой папке уже работает другая упаковка; дождитесь её конца");
}

}  // namespace folder_lock
}  // namespace lodrepack
