// Checks a new archive entry by entry against the members it was made from: the source's
// header, each entry's lower-cased name, zero reserved fields, offsets one after another from
// DataAreaStart, sizes, each packed member's stream exactly zlib's `compress` of it, each other
// member in the source's form (the source's stream, which the builder makes with `compress`, or
// its bytes as they are), zeros in the rest of the index area, and nothing after the last member.
#pragma once

#include <string>
#include <vector>

#include "testkit/archive_builder.h"

namespace lodrepack::testing {

// What is wrong with the new archive, at most `limit` findings; empty when it is right.
std::vector<std::string> RepackedArchiveProblems(const std::string& lod, const ArchiveTable& table,
                                                 std::size_t limit = 5);

}  // namespace lodrepack::testing
