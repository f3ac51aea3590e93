// The journal of an extract (extract_run.h): what the run is about to create in the folder it
// writes to, and what it made, so that its files can be taken away again however it ends: by the
// run itself when it fails or is stopped, and by the next extract into that folder when it was
// killed or the power cut.
//
// The journal is a text file, ExtractJournalName, in the folder, beside the folder's lock, with
// lines ended by LF. Its first line is ExtractJournalHeading; each further line is one record, a
// word and what it is about, separated by one space. An identity ID is a file's device and
// number, "DEVICE:FILE" in decimal (the volume serial and file index on Windows); a NAME is a
// member's name as stored, written as journal_words.h escapes it.
//
//   folder ID [made]   the folder the journal belongs to (always first; "made" when the run made
//                      the folder): a journal found in another folder is not acted on
//   create NAME SIZE   the run is about to create NAME, new, to hold SIZE bytes: written and forced
//                      to the disk before the file is created (for every name at once)
//   made NAME ID       the run created NAME, the file ID: written once it is created (without
//                      its name, where the system can: a few files' records at once, before they
//                      get their names), and forced to the disk once a second or at the end
//   gone NAME          the settling took away the file the run made under NAME, so that a
//                      settling run again leaves alone whatever stands there now
//
// The settling takes away a file only when its name holds the very file recorded as made, and no
// larger than the run writes it (since a number freed by a removed file can be given to a new
// one); a name only announced is left alone (its file may be the user's), and a file whose identity
// cannot be told stays and keeps the journal, for a later start to try again. The journal goes
// last, and its removal is forced to the disk. A last line that lacks its line end (cut off while
// it was written) is a record whose change never came about and is passed over; anything else a run
// never writes (a name that no member may have, a "made" of a name not announced) is a damaged
// journal, and nothing is done.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/file.h"
#include "base/file_identity.h"

namespace lodrepack {

// Longer than any member's name may be, so that no member is ever written under it.
inline constexpr const char* ExtractJournalName = "lodrepack.extract";
inline constexpr const char* ExtractJournalHeading = "lodrepack extract journal 1";

struct AnnouncedFile {
  std::string name;  // the member's name as stored
  std::uint32_t size = 0;
  bool operator==(const AnnouncedFile&) const = default;
};

struct MadeFile {
  std::string name;  // the member's name as stored
  FileIdentity identity;
  bool operator==(const MadeFile&) const = default;
};

// What an extract's journal records, in the order the records came.
struct ExtractJournalContents {
  std::optional<FileIdentity> folder;    // none only in a journal cut off before its first record
  bool folder_made = false;              // the run made the folder
  std::vector<AnnouncedFile> announced;  // "create"
  std::vector<MadeFile> made;            // "made"
  std::vector<std::string> gone;         // "gone"
  bool operator==(const ExtractJournalContents&) const = default;
};

// The journal's text for what it records; and what a journal's text records, a Fault naming the
// journal when it is damaged, with the length of what was read (the text less a last record cut
// off). Apart from the files, for tests.
std::string ExtractJournalText(const ExtractJournalContents& contents);
ExtractJournalContents ParseExtractJournal(std::string_view text,
                                           std::size_t* read_length = nullptr);

// The journal of one extract, written as the run goes and as its files are taken away.
class ExtractJournal {
 public:
  // Creates the journal in the folder, new (a file of that name is a fault), recording the folder,
  // whether the run made it, and the files about to be created; forced to the disk, its name too.
  static ExtractJournal Begin(const std::filesystem::path& folder, bool folder_made,
                              const std::vector<AnnouncedFile>& files = {});
  // The journal a killed run left in the folder, open to settle; nothing when there is none. A
  // record cut off at its end is dropped from the file. A Fault when it is damaged or cannot be
  // read or written.
  static std::optional<ExtractJournal> Resume(const std::filesystem::path& folder);

  const std::filesystem::path& folder() const { return folder_; }
  const ExtractJournalContents& contents() const { return contents_; }

  // The names about to be created, forced to the disk (with every record before them).
  void Announce(const std::vector<AnnouncedFile>& files);
  // A file just created, handed to the system at once: it outlives a kill of the run, and a power
  // cut once the next Announce or Sync has forced it to the disk.
  void Made(const std::string& name, const FileIdentity& identity);
  // Files just created, each recorded as Made records one, all in one write.
  void Made(const std::vector<MadeFile>& files);
  // A made file taken away, handed to the system at once.
  void Gone(const std::string& name);
  void Sync() { file_.Sync(); }
  // Removes the journal, and makes its removal reach the disk: nothing of the run's is left.
  void Finish();

 private:
  ExtractJournal(std::filesystem::path folder, File file, ExtractJournalContents contents)
      : folder_(std::move(folder)), file_(std::move(file)), contents_(std::move(contents)) {}

  std::filesystem::path folder_;
  File file_;
  ExtractJournalContents contents_;
};

// What settling an extract's journal did.
struct ExtractSettled {
  std::size_t taken_away = 0;      // files the run made, removed
  std::vector<std::string> stays;  // each file that stays, named, and why
  bool journal_kept = false;       // a file whose fate could not be told stays, and the journal
  bool folder_made = false;        // the journal's run made the folder

  // What settling did, for the user, after a killed run; empty when there was nothing to do.
  std::string Told(const std::filesystem::path& folder) const;
  // What stays, and whether the journal stays for it, without a closing full stop; empty when
  // nothing does.
  std::string StaysText() const;
};

// How a journal is settled: by the live run, which knows that its names only announced were never
// created by it, or by the next start, which tells the user of a file standing under such a name.
struct ExtractSettleBy {
  bool next_start = true;
  std::function<void()> step;  // called after each file taken away; tests stop a settling there
};

// Takes away the files the journal records as made that still are those very files, then the
// journal, unless something whose fate cannot be told stays. Never throws for a file it cannot
// take away: that file stays and is named. A Fault when the journal belongs to another folder or
// cannot be written.
ExtractSettled SettleExtract(ExtractJournal& journal, const ExtractSettleBy& by = {});

}  // namespace lodrepack
