// Testing every member stream of an archive: each zlib stream must inflate to exactly its
// member's size with a valid checksum, the check the read-back makes of the new archive's
// streams. Where the read-back stops at the first member that fails, this goes on to the end
// and tells every bad member, so that one pass says all that is wrong with an archive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "archive/archive_reader.h"
#include "base/file.h"

namespace lodrepack {

// One member whose stream is not what it must be.
struct BadMember {
  std::size_t index = 0;  // its place in the index, counted from 0
  std::string reason;     // the chunked inflater's words (stream_inflate.h)
  bool operator==(const BadMember&) const = default;
};

// Tests every stream of `archive`, whose index ReadArchiveIndex read through it with the names
// and data checks (every member's data lies inside the file). A member with a packed size must
// be one zlib stream of exactly that length that inflates to exactly its size with a valid
// checksum; a stored member (packed size 0) needs nothing more than the index checks made.
// Calls `bad` for each member that fails, in index order, on the calling thread, and returns
// how many did. `progress`, if given, is told on the calling thread, after each batch of
// members, how many bytes of member data (each member's stored length, in index order) are
// done. What reading the file throws (a Fault naming it) goes through, as does what `bad` or
// `progress` throw; the members before it have been told by then.
//
// Streams next to one another are read in blocks of about BatchBytes, with one read each, and
// inflated on `threads` workers (0: one per core) while the next blocks are read
// (member_batches.h); a stream longer than WholeInflateLimit is read and inflated in chunks.
// Memory stays bounded whatever the archive's size: at most InFlightBatchBytes (16 MiB) of
// blocks read ahead, and for each worker room for one member inflated whole (up to
// WholeInflateLimit, taken only as it is used).
std::size_t TestStreams(File& archive, const ArchiveIndex& index, unsigned threads,
                        const std::function<void(const BadMember&)>& bad,
                        const std::function<void(std::uint64_t bytes_done)>& progress = {});

}  // namespace lodrepack
