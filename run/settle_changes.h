// Settling what a run changed in the folder, as its journal records it: undone when the run did
// not put the new archive in place, completed when it did. The live run settles its own changes
// when it fails or is stopped; the next start in the folder settles those of a run that was
// killed. Both go by the one rule of what a run may take away:
// - a plain file the journal says the run created;
// - under a member's name, a plain file that holds the member's own bytes, or the first part of
//   them (a file cut short by a kill), which only the unpacker writes there;
// never a file with other content, whatever its name: it stays, and is told about.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "run/run_journal.h"

namespace lodrepack {

inline constexpr const char* OutputName = "lod.lod";
// Longer than any member name can be, so that no member is ever written under it.
inline constexpr const char* TemporaryOutputName = "lod.lod.partial";

struct Settled {
  bool completed = false;      // the new archive was in place: the run's changes were completed
  std::size_t given_back = 0;  // files set aside and back under their names
  std::size_t taken_away = 0;  // files of the run's removed
  std::size_t left = 0;        // files that stay because the rule does not let them go
  std::string first_left;      // the first of them, named, and why
  std::string archive;         // the archive the run worked on, for messages

  // What settling did, in one sentence for the user; empty when nothing was there to settle.
  std::string Told() const;
  void Leave(const std::string& what);
};

// Undoes, or completes, the changes the journal records in its folder, and removes the journal.
// Never throws for a file it cannot take away or give back: that file stays and is counted in
// `left`.
Settled SettleChanges(RunJournal& journal);
// The same for a journal a killed run left, read from the folder.
Settled SettleChanges(const std::filesystem::path& folder, const JournalContents& journal);

// Settles the run's changes on every way out but success, and keeps what could not be settled for
// the message that ends the run (`note`, which the run's error policy adds to it).
class SettleOnFailure {
 public:
  SettleOnFailure(RunJournal& journal, std::string& note) : journal_(journal), note_(note) {}
  ~SettleOnFailure();
  SettleOnFailure(const SettleOnFailure&) = delete;
  SettleOnFailure& operator=(const SettleOnFailure&) = delete;

  // The run has come to where it settles its changes itself.
  void Done() { done_ = true; }

 private:
  RunJournal& journal_;
  std::string& note_;
  bool done_ = false;
};

// Takes away the member files that the rule lets go: under each member's name of the archive, in
// any case, a plain file that holds the member's own bytes or the first part of them. Counts
// into `settled`.
void TakeAwayMemberFiles(const std::filesystem::path& folder, const std::filesystem::path& archive,
                         Settled& settled);

}  // namespace lodrepack
