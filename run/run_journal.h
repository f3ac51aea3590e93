// The journal of a run's changes to the archive's folder, so that a run that ends in any way can
// be undone: by the run itself when it fails or is stopped, and by the next start in that folder
// when it was killed, its console closed or the power cut. The settling (folder_changes.h)
// decides by the journal and acts on a file only where the folder shows the very file a record
// names; it can itself be stopped at any point and run again.
//
// The journal is a text file, JournalName, beside the folder's lock, with lines ended by LF. Its
// first line is JournalHeading; each further line is one record, a word and what it is about,
// separated by one space. An identity ID is a file's identity as file_identity.h tells it,
// "DEVICE:FILE" or "DEVICE:FILE:BIRTH" in decimal; each side of a comparison takes it by the same
// function, the archive's through a link to it as the run was given it, every other file's of the
// name itself. What each record lets the settling check:
//
//   folder ID                the folder the journal belongs to (always first): a journal found in
//                            another folder (copied there with the program) is not acted on
//   archive NAME ID COUNT SIZE
//                            the archive the run repacks, of COUNT members and SIZE bytes (always
//                            second): the settling finds it by ID, under NAME or, renamed, under
//                            another name, and so knows which files under members' names the
//                            unpacker wrote; where no file is that one, a file under NAME of COUNT
//                            members and SIZE bytes (a copy put back in its place) serves
//   aside NAME ASIDE ID      the file ID that stands under NAME (as the folder spells it) is about
//                            to be renamed ASIDE, an aside name: it is given back only if ASIDE
//                            still is that file, and no file of that ID is ever taken away
//   create NAME              the run is about to create the file NAME, one of its own
//   made NAME ID             the run has made NAME, the file ID, and nothing else stood there: it
//                            is the run's to take away while NAME is that very file. A name
//                            created without this record (a kill between the two, where the
//                            system cannot make a file before it names it) is left alone and told
//   unpack                   the unpacker is about to start: files under the members' names may be
//                            its
//   packed                   the packing has removed every file the unpacker wrote: from here on
//                            no file under a member's name is the run's, and the archive is not
//                            needed to settle
//   place ID SIZE [NAME]     the new archive, the file ID of SIZE bytes, is about to be renamed
//                            NAME ("lod.lod" when none is written), replacing what stands there:
//                            the run is complete only if NAME is that file, of that size
//   settle undo|complete     the settling's decision, written before its first change, so that a
//                            settling run again decides the same
//
// Names are bare file names in the folder (their bytes on Linux, UTF-8 on Windows), with "%",
// space, control bytes and DEL
// written as %XX (two capital hex digits). A record is written and forced to the disk before the
// change it announces (a "made" record, just after the file is made and, where the system can,
// before it has a name), so that a record whose change never came about costs nothing; a last
// line that lacks its line end (cut off while it was written) is such a record and is passed
// over. Every record is checked against what a run writes: a "create" or "made" names only the
// run's own files, an "aside" target only an aside name and each only once, a user's name passes
// the member-name rules or is a name the run writes, none is the archive, and no two files share
// an identity (but the temporary archive and the placed one, which are one file). Anything else
// is a damaged journal, and nothing is done.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/file.h"
#include "base/file_identity.h"
#include "run/own_names.h"

namespace lodrepack {

inline constexpr const char* JournalHeading = "lodrepack journal 2";

struct SetAsideFile {
  std::filesystem::path name;   // the user's name for it, as it stood in the folder
  std::filesystem::path aside;  // where it is kept until the run ends
  FileIdentity identity;
  bool operator==(const SetAsideFile&) const = default;
};

// A file of its own the run made (a work file or the temporary archive), by name and identity.
struct MadeWorkFile {
  std::filesystem::path name;
  FileIdentity identity;
  bool operator==(const MadeWorkFile&) const = default;
};

enum class Decision { Undo, Complete };

// What a journal records, in the order the changes came.
struct JournalContents {
  std::optional<FileIdentity> folder;
  std::filesystem::path archive;
  std::optional<FileIdentity> archive_file;
  std::uint32_t members = 0;
  std::uint64_t archive_size = 0;
  std::vector<SetAsideFile> set_aside;
  std::vector<std::filesystem::path> created;  // about to be made
  std::vector<MadeWorkFile> made;
  bool unpacking = false;  // the unpacker was started
  bool packed = false;     // every file the unpacker wrote is removed
  // The new archive's identity, once it was about to take its name ("place").
  std::optional<FileIdentity> new_file;
  std::uint64_t new_file_size = 0;
  std::filesystem::path output = OutputName;  // the name it takes, with `new_file`
  std::optional<Decision> decision;           // the settling's, once it has begun
  bool operator==(const JournalContents&) const = default;

  // Whether the journal records anything: a run writes its first records, the folder and the
  // archive, in one piece before it changes anything.
  bool empty() const { return archive.empty(); }
};

// The journal of one run, written as the run goes and as its changes are settled.
class RunJournal {
 public:
  // Creates the journal in the folder, new (a file of that name is a fault), recording the
  // folder and the archive, which must stand in it, of `members` members and `size` bytes.
  static RunJournal Begin(const std::filesystem::path& folder, const std::filesystem::path& archive,
                          std::uint32_t members, std::uint64_t size);
  // The journal a run left in the folder, open to go on with its settling; nothing when there is
  // none. A record cut off at its end is dropped from the file; so is a heading cut off, which
  // leaves an empty journal. A Fault when it is damaged or cannot be read or written.
  static std::optional<RunJournal> Resume(const std::filesystem::path& folder);

  RunJournal(RunJournal&&) = default;
  RunJournal& operator=(RunJournal&&) = default;

  const std::filesystem::path& folder() const { return folder_; }
  const JournalContents& contents() const { return contents_; }

  // Each records what is about to be done and forces it to the disk before returning.
  void SetAside(const std::vector<SetAsideFile>& files);
  void Creates(const std::vector<std::filesystem::path>& names);
  // Records a file the run has made, just made: see File::CreateNewTelling.
  void Made(const std::filesystem::path& name, const FileIdentity& identity);
  void Unpacking();
  void Packed();
  void Placing(const FileIdentity& new_file, std::uint64_t size,
               const std::filesystem::path& output = OutputName);
  void Decided(Decision decision);
  // Removes the journal, and makes its removal reach the disk: the run's changes are settled.
  void Finish();

 private:
  RunJournal(std::filesystem::path folder, File file, JournalContents contents)
      : folder_(std::move(folder)), file_(std::move(file)), contents_(std::move(contents)) {}
  void Append(const std::string& lines);

  std::filesystem::path folder_;
  File file_;
  JournalContents contents_;
};

// The journal's text for what it records; and what a journal's text records, a Fault naming the
// journal when it is damaged, with the length of what was read (the text less a last record cut
// off). Apart from the files, for tests and fuzzing.
std::string JournalText(const JournalContents& contents);
JournalContents ParseJournal(std::string_view text, std::size_t* read_length = nullptr);

// What a journal that cannot be acted on leaves set aside, in a sentence for the user: the aside
// names and the names they stand for, the first few by name, and how many.
std::string SetAsideText(const JournalContents& journal);

// The journal a run left in the folder, or nothing when there is none; a Fault when it is damaged
// or cannot be read.
std::optional<JournalContents> ReadJournal(const std::filesystem::path& folder);

}  // namespace lodrepack
