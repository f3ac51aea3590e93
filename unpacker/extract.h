// Unpacking a LOD archive into a folder: every member becomes a file named as stored.
//
// The archive is outside input. Its header and whole index are checked before anything is
// written: the file holds them, every member's data lies inside it, every name is a plain file
// name and no two names are equal once lower-cased. The folder is checked as well: nothing but a
// plain file may stand under a member's name (in any case), and no member may take the place of
// the archive itself. When a check fails, nothing is written.
//
// By default nothing is replaced: a file already standing under a member's name, in any case, is
// refused before anything is written, and each member's file is created afresh (never through a
// link); one that turns out to be there by then is a fault naming it. Asked to replace, the
// unpacker replaces a file already there through a temporary file that takes its place once it
// is whole, so that one file stands for each member. Either way no file is written for two
// members: a member whose name the file system takes for that of a file written for another
// member (a short name on Windows) is a fault naming both. A member whose zlib stream is corrupt,
// or does not inflate to exactly its size, is a fault naming it, and so is a member whose file
// cannot be written whole: a short write, a flush or close that fails, or a file that holds other
// than the member's size once closed. The first such member in index order is the one reported.
//
// A failed unpack leaves nothing of its own: once every thread has stopped, each member file it
// created or replaced is removed, as is every temporary file. Files it did not get to stay as
// they were.
#pragma once

#include <filesystem>

namespace lodrepack {

// What becomes of a file that already stands under a member's name.
enum class ExistingFiles { Refuse, Replace };

// Throws a Fault on the first check or member that fails. Members are written on `threads`
// threads; 0 takes one per core when the members are many.
void ExtractArchive(const std::filesystem::path& archive, const std::filesystem::path& folder,
                    unsigned threads = 0, ExistingFiles existing = ExistingFiles::Refuse);

}  // namespace lodrepack
