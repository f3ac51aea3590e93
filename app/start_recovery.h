// What a window does first: a run that was killed (the window closed from outside, the power
// cut) left its journal in its folder, and the next start settles it before anything else,
// saying what it gave back. A window may be started in the archive's folder or have been put
// there, so both the current folder and the program's own are looked at. A folder's lock is held
// only while it is settled, not while its box is up (a console start meanwhile is not refused),
// and an empty lock file that a killed run left there goes (RecoverFolder); a run started later
// takes the lock again.
#pragma once

#include <filesystem>
#include <system_error>
#include <vector>

#include "base/fault.h"
#include "base/process.h"
#include "run/dialogue.h"
#include "run/repack_run.h"

namespace lodrepack {

// True when something a killed run left stays, told in a box.
inline bool RecoverAtStart(Dialogue& dialogue) {
  bool stays = false;
  std::vector<std::filesystem::path> folders;
  std::error_code error;
  if (auto current = std::filesystem::current_path(error); !error) folders.push_back(current);
  try {
    const std::filesystem::path own = OwnFolder();
    if (folders.empty() || !std::filesystem::equivalent(own, folders.front(), error))
      folders.push_back(own);
  } catch (const Fault&) {
    // A program that cannot tell its own folder looks at the current one only.
  }
  for (const auto& folder : folders) {
    try {
      stays = !RecoverFolder(dialogue, folder) || stays;
    } catch (const Fault& fault) {
      dialogue.Warn(fault.what(), "Ошибка");
      stays = true;
    }
  }
  return stays;
}

}  // namespace lodrepack
