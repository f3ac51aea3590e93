// Setting aside the files that stand in a run's way, just before it writes in the archive's
// folder: each recorded in the run's journal, then renamed to an aside name, so that the run only
// creates files. The settling (folder_changes.h) gives them back.
#pragma once

#include <filesystem>

#include "run/folder_survey.h"
#include "run/run_journal.h"

namespace lodrepack {

// Sets aside the files in the run's way that the survey found, just before the unpacker starts:
// checks that the archive and the files under the members' and the run's names are what the
// survey found, records each file under its name as it stands in the folder, and renames it to
// an aside name, so that the unpacker only creates files. Anything changed since the survey is
// refused before a file is touched.
void SetAside(const std::filesystem::path& archive, const Survey& survey, RunJournal& journal);

}  // namespace lodrepack
