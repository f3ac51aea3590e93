// Extracting an archive's members into a folder as files, each named as the index names it and
// holding the member's bytes (inflated where the archive holds it compressed): every member, or
// those named (without regard to case).
//
// It follows the repacking run's error policy (repack_run.h): everything it can see is checked
// before its first file is written, and a run that fails or is stopped leaves the folder as it
// was. In detail:
// - The archive is read through the one reader (archive_reader.h), its index as outside input:
//   a member's name that no file may have, or two names the file system takes for one file, is
//   refused naming the member; so is a member named on the command line that the archive lacks.
// - The folder is made when it is missing (its parent must be there). The run takes its lock
//   (folder_lock.h), settles what a killed extract left there (extract_journal.h), and refuses a
//   name already taken in it, in any case, naming the file: it never replaces a file, and creates
//   each one new, never through a link.
// - Each file is announced in the run's journal before it is created and recorded right after,
//   by its identity. A run that fails or is stopped takes its files away by the journal, and the
//   folder too if it made it; a run that was killed is settled by the next extract into that
//   folder. A member whose stream is damaged is a fault naming it.
// - Memory stays within its budget whatever a member's size (memory_budget.h): a member is held
//   whole only up to WholeMemberLimit, a larger one is written a piece at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "run/dialogue.h"

namespace lodrepack {

struct ExtractRequest {
  std::filesystem::path archive;
  std::filesystem::path folder;
  std::vector<std::filesystem::path> members;  // the members named, in any case; none for all
};

// What a finished extract wrote, for a front end that says so.
struct ExtractReport {
  std::size_t files = 0;
  std::uint64_t bytes = 0;
};

enum class ExtractOutcome {
  Finished,
  Failed,   // an "Ошибка" box
  Stopped,  // the user asked the run to stop
};

// Runs the extract, talking through the dialogue: a «Внимание!» box for what a killed extract
// left and this one settled, the progress of the step RunStep::Unpacking, and one "Ошибка" box
// when it fails (which says what could not be taken away). Fills the report when it finishes.
ExtractOutcome ExtractRun(Dialogue& dialogue, const ExtractRequest& request,
                          ExtractReport* report = nullptr);

// Settles what a killed extract left in the folder, as its journal says, and tells the user what
// it did with a «Внимание!» box: for a front end's start in a folder (RecoverFolder). A folder
// where a run is at work, or that has no such journal, is left alone. False when something of
// the killed extract's stays (told in that box), and with it the journal; a Fault when the
// journal is damaged or cannot be acted on. The folder's lock is let go before the box shows.
bool RecoverExtract(Dialogue& dialogue, const std::filesystem::path& folder);

}  // namespace lodrepack
