// The read-back: the new archive, before it may replace "lod.lod", is read whole from the file the
// packing wrote and compared with the source, member by member.
#pragma once

#include <functional>
#include <vector>

#include "archive/archive_layout.h"
#include "base/file.h"
#include "run/index_stage.h"
#include "run/member_source.h"
#include "run/stage_controls.h"

namespace lodrepack {

// The archive the new one was made from, open as the run checked it, and its index; or, for an
// edited archive, where each of its members comes from, in its order.
struct SourceArchive {
  File& file;
  const std::vector<IndexEntry>& entries;
  const std::vector<MemberOrigin>* origins = nullptr;
};

// Reads the new archive back. Its index first, whole: it passes every check the run makes of a
// source archive (ReadArchiveIndex), it is laid out as the writer lays it out
// (CheckWrittenLayout: the offsets follow one another from DataAreaStart and the file ends with
// the last member), the header is the source's, and it holds as many entries as the source, each
// with the source's name lower-cased and its size. Then every member, in index order:
// a stream must inflate to exactly its size with a valid checksum, and what the member holds
// must be byte for byte what the source's member holds (inflated, where the source holds it
// compressed). For an edited archive, the entries' names and sizes, and each member's content,
// are those of its origin: a member of an archive, or a user's file as it stands now, so that a
// file changed since it was packed is told. A Fault ("проверить новый архив") on the first thing
// that is wrong, the index before the members; a member that fails is named by its entry, with the
// reason. With several threads each worker reads the members it checks. A member too large to be
// held whole (memory_budget.h) is read from both archives and compared a piece at a time by the
// worker that checks it, so that memory stays within a fixed budget whatever the members' sizes,
// and two such members are checked at once on two workers. The progress, if counted, is the new
// archive's data bytes as a step of its own; whether to stop is asked after each batch of members.
void VerifyArchive(const IndexInput& input, const SourceArchive& source,
                   const StageControls& controls = {});

}  // namespace lodrepack
