// Whether a file in the folder holds a member's own bytes: the rule by which a run tells the
// member files it may take away (the unpacker's, which hold nothing but what the archive holds)
// from a file of the user's that only has a member's name.
#pragma once

#include <filesystem>

#include "archive/archive_layout.h"
#include "base/file.h"

namespace lodrepack {

// True when what stands under `file` is a plain file (no link followed) whose bytes are the
// first bytes of the member's content: all of them, or fewer, as a file cut short by a killed
// unpacker holds. The content is read from `archive` (inflated, or copied when stored), only as
// far as the file goes. False for anything else, a stream that is not good as far as the file
// goes included. A Fault when the file or the archive cannot be read: then it cannot be told.
bool HoldsMemberBytes(File& archive, const IndexEntry& entry, const std::filesystem::path& file);

}  // namespace lodrepack
