// Comparing what two archives hold, member by member, or an archive and a folder of member files,
// or two such folders: the members' content, inflated where it is compressed, whatever form each
// side holds it in. It reads and writes nothing else; the console's --compare tells what it finds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "archive/archive_layout.h"
#include "base/file.h"

namespace lodrepack {

// A member as one side of a comparison holds it: an archive's index entry, or a folder's file.
struct ComparedMember {
  // Its name lower-cased (LowerName), by which it is matched with the other side's. A folder's
  // file whose name no stored name can be (on Windows, one the ANSI code page cannot hold) has a
  // key that no archive's member has.
  std::string key;
  std::uint64_t size = 0;
  std::size_t place = 0;       // in an archive, its place in the index, counted from 0
  IndexEntry entry;            // in an archive, its entry
  std::filesystem::path file;  // in a folder, its file
};

// One side of a comparison, open: an archive, its index read by the one reader with the checks
// --list and --test make (names, and every member's data inside the file); or a folder, every
// plain file directly in it (no link followed, no folder within), in the order of their names.
class ComparedSide {
 public:
  // Throws a Fault when nothing stands under the name, when the folder cannot be listed or two of
  // its files are one name lower-cased, and when the reader refuses the archive.
  explicit ComparedSide(const std::filesystem::path& path);

  bool folder() const { return folder_; }
  const std::filesystem::path& path() const { return path_; }
  const std::vector<ComparedMember>& members() const { return members_; }
  // The archive, open; nothing for a folder.
  File& archive() { return archive_; }
  // How messages show a member's name: DisplayMemberName, or a folder's file's DisplayName.
  std::string Shown(const ComparedMember& member) const;

 private:
  std::filesystem::path path_;
  bool folder_ = false;
  File archive_;
  std::vector<ComparedMember> members_;
};

// A member whose content is not the same on both sides.
struct MemberDifference {
  enum class Kind { OnlyInA, OnlyInB, Content };
  Kind kind = Kind::Content;
  std::string shown;         // its name as messages show it: A's where A holds it
  std::uint64_t size_a = 0;  // its content's size in A, where A holds it
  std::uint64_t size_b = 0;  // and in B
  bool operator==(const MemberDifference&) const = default;
};

struct ComparisonCounts {
  std::size_t members = 0;      // the members of either side, those of both counted once
  std::size_t differences = 0;  // those told
};

// Compares the two sides, their members matched by their names lower-cased, and calls
// `difference` for each member that differs, on the calling thread: those of A in A's order
// (only in A, or with a different content), then those only in B in B's order. Members of the
// same content are the same however each side holds them: stored, compressed, or as a file.
//
// Every member stream of either archive is inflated and judged as the test of every stream
// judges it, whether or not the other side holds the member: one that is not good is a Fault
// ("проверить архив", the archive, the member's label and why). What reading a file throws goes
// through, as does what `difference` throws; the differences before it have been told by then.
//
// Memory stays bounded whatever the members' sizes: a member up to WholeMemberLimit, its content
// and its stream, is held whole; a larger one is read and compared a piece at a time (member
// pieces), each side's stream inflated a piece at a time.
ComparisonCounts CompareContents(ComparedSide& a, ComparedSide& b,
                                 const std::function<void(const MemberDifference&)>& difference);

}  // namespace lodrepack
