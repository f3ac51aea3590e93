// The unpacker ends with the program that started it, a kill included, so that a run ended from
// outside leaves no unpacker writing into the folder that the next start gives back. On Linux it
// asks the system for that itself; on Windows the run puts it in a job that does it.
#pragma once

namespace lodrepack {

void EndWithParent();

}  // namespace lodrepack
