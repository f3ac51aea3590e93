// How much of a member a run's programs hold in memory at once.
//
// A member up to WholeMemberLimit bytes (its content, or its stream) is held whole while it is
// packed, unpacked or checked, so that the many small members of an archive cost one read and one
// call each. A larger one is never held whole: it goes through in pieces of PieceBytes, read,
// compressed or inflated, and written or compared a piece at a time. So what a program holds
// stays within a fixed budget whatever its members' sizes: the members in flight, each at most
// WholeMemberLimit, within the bytes its stage lets be in flight, and a few pieces and a zlib
// state for each thread.
#pragma once

#include <cstddef>

namespace lodrepack {

inline constexpr std::size_t WholeMemberLimit = std::size_t{4} << 20;
inline constexpr std::size_t PieceBytes = std::size_t{1} << 20;

}  // namespace lodrepack
