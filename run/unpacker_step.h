// The unpacker's step of a run: it starts the unpacker, which writes every member of the archive
// into the folder, and waits for it; a stop asked for meanwhile ends it at once.
#pragma once

#include <filesystem>

#include "run/dialogue.h"
#include "run/progress_meter.h"
#include "run/run_journal.h"

namespace lodrepack {

// Has the unpacker write every member into the folder, and waits for it. However it ends, what
// it wrote is judged by the rule of what the run may take away, never by what it says of itself.
void Unpack(Dialogue& dialogue, const std::filesystem::path& archive, RunJournal& journal,
            ProgressMeter& progress);

}  // namespace lodrepack
