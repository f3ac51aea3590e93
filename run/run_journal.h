// The journal of a run's changes to the archive's folder, so that a run that ends in any way can
// be undone: by the run itself when it fails or is stopped, and by the next start in that folder
// when it was killed, its console closed or the power cut.
//
// The journal is a text file, JournalName, beside the folder's lock, with lines ended by LF. Its
// first line is JournalHeading; each further line is one record, a word and the names it is
// about, separated by one space:
//
//   archive NAME        the archive the run repacks (always the first record)
//   aside NAME ASIDE    the user's file NAME is about to be renamed ASIDE, a name of the run's
//   create NAME         the run is about to create the file NAME
//   unpack              the unpacker is about to start: files under the members' names may be its
//   place               the new archive is about to be renamed "lod.lod"
//
// Names are bare file names in the folder, as UTF-8, with "%", space, control bytes and DEL
// written as %XX (two capital hex digits). A record is written and forced to the disk before the
// change it announces, so that a record whose change never came about costs nothing; a last line
// that lacks its line end (cut off while it was written) is such a record and is passed over.
// Anything else that cannot be read as above is a damaged journal.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/file.h"

namespace lodrepack {

inline constexpr const char* JournalName = "lodrepack.journal";
inline constexpr const char* JournalHeading = "lodrepack journal 1";
// Files the run sets aside are renamed to this followed by a number.
inline constexpr const char* AsidePrefix = "lodrepack.aside.";
// The longest name the run gives a file of its own: an aside name with a number of six digits
// (a run sets aside at most one file per member and a few of its own names).
inline constexpr std::size_t LongestOwnName = std::char_traits<char>::length(AsidePrefix) + 6;

struct SetAsideFile {
  std::filesystem::path name;   // the user's name for it
  std::filesystem::path aside;  // where it is kept until the run ends
  bool operator==(const SetAsideFile&) const = default;
};

// What a journal records, in the order the changes came.
struct JournalContents {
  std::filesystem::path archive;
  std::vector<SetAsideFile> set_aside;
  std::vector<std::filesystem::path> created;
  bool unpacking = false;  // the unpacker was started
  bool placing = false;    // the new archive was about to take the name "lod.lod"
  bool operator==(const JournalContents&) const = default;
};

// The journal of one run, written as the run goes.
class RunJournal {
 public:
  // Creates the journal in the folder, new (a file of that name is a fault), recording the
  // archive.
  RunJournal(const std::filesystem::path& folder, const std::filesystem::path& archive_name);
  RunJournal(const RunJournal&) = delete;
  RunJournal& operator=(const RunJournal&) = delete;

  const std::filesystem::path& folder() const { return folder_; }
  const JournalContents& contents() const { return contents_; }

  // Each records what the run is about to do and forces it to the disk before returning.
  void SetAside(const std::vector<SetAsideFile>& files);
  void Creates(const std::vector<std::filesystem::path>& names);
  void Unpacking();
  void Placing();
  // Removes the journal: the run's changes are settled.
  void Finish();

 private:
  void Append(const std::string& lines);

  std::filesystem::path folder_;
  File file_;
  JournalContents contents_;
};

// The journal's text for what it records; and what a journal's text records, a Fault naming the
// journal when it is damaged. Apart from the files, for tests and fuzzing.
std::string JournalText(const JournalContents& contents);
JournalContents ParseJournal(std::string_view text);

// The journal a run left in the folder, or nothing when there is none; a Fault when it is damaged
// or cannot be read.
std::optional<JournalContents> ReadJournal(const std::filesystem::path& folder);

}  // namespace lodrepack
