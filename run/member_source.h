// Where a run takes its members' content from.
#pragma once

namespace lodrepack {

enum class MemberSource {
  // The files the unpacker writes in the archive's folder, under the members' names, each
  // deleted once packed; the work files carry names and sizes between the stages beside them.
  UnpackedFiles,
  // The source archive itself, a member it holds compressed inflated: neither a member's file
  // nor a work file is written in any folder, and the unpacker is not started.
  SourceArchive,
};

}  // namespace lodrepack
