#include "unpacker/end_with_parent.h"

namespace lodrepack {

// The job that the starting program puts the unpacker in ends it (base/process_win32.cpp).
void EndWithParent() {}

}  // namespace lodrepack
