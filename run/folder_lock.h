// One run per folder. A run takes the lock before it looks at anything in the archive's folder
// and holds it until its last file is gone, so that a second run in that folder (the window or
// the console, either build) is refused at once instead of writing over the first one's files.
//
// The lock is the operating system's lock on a file of the folder named LockName, a name no
// member can have (member names have at most 12 characters). It goes away with the process, even
// a killed one; the file may stay after a kill, and the next run takes it over. The run's lock
// file is empty: an empty file under the name is a killed run's and goes when the lock is let go;
// one that holds anything is the user's, locked as it is and left.
//
// The file is removed only by the run that holds its lock, before it lets go. A run that opened
// the file meanwhile gets the lock once it is let go, finds then that the name no longer leads to
// the file it holds, and starts again with whatever stands there now: so two runs never hold
// locks on two files, one under the name and one removed.
#pragma once

#include <cstdint>
#include <filesystem>

#include "base/fault.h"
#include "run/own_names.h"

namespace lodrepack {

// Why a run cannot start in a folder it may not write to, and what the user can do there: each
// platform's advice, in its own file. The one for a folder on a disk that takes no writes at all
// (mounted read-only, a write-protected medium) says so, and only to copy the folder elsewhere.
extern const char* const NoWriteAccess;
extern const char* const ReadOnlyDisk;

// Another run holds the folder's lock: it is at work there.
class FolderBusy : public Fault {
 public:
  using Fault::Fault;
};

class FolderLock {
 public:
  // Takes the folder's lock. A FolderBusy when another run holds it; a Fault when the folder
  // cannot be written or something that is no plain file stands under the lock's name. Making
  // the lock file is the check that the folder may be written to; when a lock file stands there
  // already, the folder is checked in a way that leaves nothing in it.
  explicit FolderLock(const std::filesystem::path& folder);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  std::filesystem::path path_;
  bool found_existing_ = false;
  bool remove_file_ = false;
  // The lock file held open: a descriptor, or a handle on Windows.
  std::intptr_t held_ = -1;
};

// Takes away an empty lock file that a process now gone left in the folder (one killed after its
// journal went but before its lock did), by taking the lock and letting it go at once, so that a
// start that goes no further leaves none. A folder with no lock file, one where a run works, or
// one that cannot be locked is left as it is.
void TakeAwayLeftLock(const std::filesystem::path& folder);

}  // namespace lodrepack
