// The run that one press of the button starts: the notice, the choice of the archive, the
// unpacker, the analysis, packing and index stages, each marked with a message box.
//
// Every fault from the choice of the archive on ends the run with one "Ошибка" box saying what
// failed, on which file and why. The new archive is written under a temporary name beside the
// source and replaces "lod.lod" only once it is complete and has been read back; a run that
// fails leaves an existing "lod.lod" as it was and no partial archive.
#pragma once

#include "run/dialogue.h"
#include "run/packing_stage.h"

namespace lodrepack {

inline constexpr const char* OutputName = "lod.lod";
// Longer than any member name can be, so that no member is ever written under it.
inline constexpr const char* TemporaryOutputName = "lod.lod.partial";
inline constexpr const char* UnpackerName = "extract.dll";

enum class RunOutcome {
  Declined,           // No to the notice or to overwriting files
  Cancelled,          // the file dialog was cancelled
  Finished,           // "Конец"
  Failed,             // an "Ошибка" box
  CompressionFailed,  // one of the two compression warnings
};

struct RunOptions {
  Compressor compressor = ZlibCompress;
  unsigned threads = 0;  // compressing threads; 0 for one per core
};

RunOutcome RepackRun(Dialogue& dialogue, const RunOptions& options = {});

}  // namespace lodrepack
