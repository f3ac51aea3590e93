// An edit of an archive, made by writing a new archive: members put from the user's files, every
// member of other archives merged in, members left out and members renamed.
//
// The plan says, before anything is written, where each member of the new archive comes from, in
// its order: the source's members in their order, less those left out, each under its new name if
// renamed, or replaced in place by a put file or a merged member of the same name (names compared
// without regard to case); then the put files and merged members that replace nothing, in the
// order given. Names are stored lower-cased, as the index stores every name. Everything that
// would make the edit wrong is refused first, with one reason each: a name longer than the
// index's name field, a name the member-name rules refuse, a name the archive's code page cannot
// hold, two changes to one name, a member left out or renamed that is not there, a rename onto a
// name that is there, more members than the index holds, data that would pass the archive's
// limit, a put path that is neither a plain file nor a folder.
#pragma once

#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive_layout.h"
#include "archive/archive_reader.h"
#include "base/file.h"
#include "run/member_source.h"

namespace lodrepack {

struct EditRequest {
  // Files, each put under its own name; or folders, each of whose plain files (not those of its
  // subfolders) is put so.
  std::vector<std::filesystem::path> puts;
  std::vector<std::filesystem::path> merges;  // other archives, each member of which is put
  std::vector<std::string> deletes;           // members' names, as UTF-8
  std::vector<std::pair<std::string, std::string>> renames;  // old and new names, as UTF-8

  bool empty() const {
    return puts.empty() && merges.empty() && deletes.empty() && renames.empty();
  }
};

// What an edit changes, for the messages.
struct EditCounts {
  std::size_t replaced = 0;
  std::size_t added = 0;
  std::size_t deleted = 0;
  std::size_t renamed = 0;
};

// The new archive's members and where they come from. It holds the archives they are read from
// open, the source among them, and the members' origins point into it: it does not move.
struct EditPlan {
  EditPlan() = default;
  EditPlan(const EditPlan&) = delete;
  EditPlan& operator=(const EditPlan&) = delete;

  ArchiveHeader header;  // the source's, but for its entry count: the new archive's
  std::vector<MemberOrigin> members;
  EditCounts counts;
  File source;
  std::deque<File> merged;
};

// The operation an edit's refusals name.
inline constexpr const char* EditOperation = "изменить архив";

struct Survey;

// Plans the edit of `archive` as the run surveyed it (the plan's own handle on it checked to be
// that very file, unchanged); a Fault (EditOperation, the archive or the file concerned, the
// reason) for the first thing refused.
std::unique_ptr<EditPlan> PlanEdit(const EditRequest& request, const std::filesystem::path& archive,
                                   const Survey& survey);

}  // namespace lodrepack
