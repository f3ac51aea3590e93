// The names of the files a run keeps in the archive's folder, in one list: the folder's lock, the
// journal, the work files, the new archive under its temporary and its own name, and the names
// under which files in the way are set aside. The survey refuses members and archives under them,
// the journal's reader refuses records that name anything else, and the settling takes away
// nothing but these and the unpacker's files.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "archive/work_files.h"
#include "run/member_source.h"

namespace lodrepack {

// The folder's lock (folder_lock.h) and the run's journal (run_journal.h).
inline constexpr const char* LockName = "lodrepack.lock";
inline constexpr const char* JournalName = "lodrepack.journal";
// The new archive's name, and the one it is made under. Both are longer than any member name can
// be stored as, so that no member is ever written under them.
inline constexpr const char* OutputName = "lod.lod";
inline constexpr const char* TemporaryOutputName = "lod.lod.partial";
// What a settling could not put back, listed in full for the user, in a text file of this name
// (or the next free of LeftListName with ".2", ".3" … before ".txt").
inline constexpr const char* LeftListName = "lodrepack.left.txt";
// A file in the run's way is set aside under this followed by a number.
inline constexpr const char* AsidePrefix = "lodrepack.aside.";
// The longest name the run gives a file of its own: an aside name with a number of six digits
// (a run sets aside at most one file per member and a few of its own names).
inline constexpr std::size_t LongestOwnName = std::char_traits<char>::length(AsidePrefix) + 6;

// The files a run creates, each new: the work files and the new archive under its temporary name.
inline constexpr auto CreatedNames = [] {
  std::array<const char*, WorkFiles.size() + 1> names{};
  std::copy(WorkFiles.begin(), WorkFiles.end(), names.begin());
  names.back() = TemporaryOutputName;
  return names;
}();

// The names of the files a run creates, each new: with the members taken from the source archive,
// only the new archive's temporary name.
std::vector<std::string> CreatedNamesFor(MemberSource members);

// Whether the run creates a file of this name (exactly, as CreatedNames spell them).
bool IsCreatedName(std::string_view name);
// Whether a file of this name would be in a run's way: one it creates, or "lod.lod" (compared
// without regard to case, as Windows names files).
bool IsWrittenName(std::string_view name);
// Whether the name is an aside name: AsidePrefix followed by a number of one to six digits.
bool IsAsideName(std::string_view name);
// Whether the name, without regard to case, is any of the run's own: one it writes, the lock,
// the journal, or one that starts like an aside name or the list of what a settling left.
bool IsOwnName(std::string_view name);

}  // namespace lodrepack
