// Settling a run's changes to the archive's folder at its end, as its journal records them
// (setting aside the files in its way is in setting_aside.h). A run that fails or is stopped
// settles its own changes; the next start in the folder settles those of a run that was killed. The
// settling decides by the journal, and acts on a file only when the folder shows the very file the
// journal names (by its identity); it goes in this order, each step written down before it is
// taken, so that a settling stopped anywhere and run again ends in the very folder one settling
// gives:
//
// 1. The decision: complete if the journal says the new archive was about to take its name and
//    that name now is that file, undo otherwise; recorded ("settle") before any change, and taken
//    from the record by a settling run again.
// 2. The run's files go: each file it made, while its name holds that very file; and, once the
//    unpacker was started and until the packing removed its files, the files under the members'
//    names that hold the member's own bytes or the first part of them (the archive found by its
//    identity, under its name or another, or a copy of it put back under its name). No file that
//    the journal set aside is ever taken, by its identity, wherever it stands: a file given back
//    by a settling that was stopped stays the user's when the settling runs again.
// 3. Each file set aside is given back under the name it stood under, the last first, if the
//    aside name still holds that very file and its name is free.
// 4. The journal goes, and its removal is forced to the disk. What stays is named, each file
//    with why, in the message and, when there are more than it names, all of them in a list
//    written beside the archive (LeftListName). A
//    file the settling cannot act on (its name taken, a file set aside that has gone, the archive
//    not found) does not keep the journal, so that the folder can be used again; one a later
//    start may still settle (the system failed to remove, rename or tell what stands under a
//    name, or to write the folder) keeps it, and the next start tries again.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "run/folder_survey.h"
#include "run/run_journal.h"

namespace lodrepack {

struct Settled {
  Decision decision = Decision::Undo;
  std::size_t given_back = 0;      // files set aside and back under their names
  std::size_t taken_away = 0;      // files of the run's removed
  std::vector<std::string> stays;  // each file that stays, named, and why
  std::string list;                // the file that lists them all, when one could be written
  bool journal_kept = false;       // something a later start may still settle stays, and its record
  std::string archive;             // the archive the run worked on, for messages
  std::string output;              // the new archive's name, for messages

  // What settling did, for the user; empty when there was nothing to do.
  std::string Told() const;
  // What stays, and whether the journal stays for it, without a closing full stop; empty when
  // nothing does.
  std::string StaysText() const;
};

// Called after each record the settling writes and each change it makes; tests stop a settling
// there.
using SettleStep = std::function<void()>;

// How a settling is done: by a live run, which knows whether its new archive took its place and
// holds its archive open, or by the next start, which decides by the journal.
struct SettleBy {
  std::optional<Decision> decision;  // the journal decides when none is given
  File* archive = nullptr;           // the archive the journal names, held open since the survey
  SettleStep step;
};

// Settles the changes the journal records (see above). Never throws for a file it cannot take
// away or give back: that file stays and is named. A Fault when the journal cannot be acted on
// (another folder's, or one that cannot be written); its reason says what stays set aside and
// under which names.
Settled SettleChanges(RunJournal& journal, const SettleBy& by = {});

// Settles the run's changes on every way out but success, and keeps what could not be settled for
// the message that ends the run (`note`, which the run's error policy adds to it).
class SettleOnFailure {
 public:
  // `archive` is the run's archive, held open since the survey.
  SettleOnFailure(RunJournal& journal, File& archive, std::string& note)
      : journal_(journal), archive_(archive), note_(note) {}
  ~SettleOnFailure();
  SettleOnFailure(const SettleOnFailure&) = delete;
  SettleOnFailure& operator=(const SettleOnFailure&) = delete;

  // The run has come to where it settles its changes itself.
  void Done() { done_ = true; }

 private:
  RunJournal& journal_;
  File& archive_;
  std::string& note_;
  bool done_ = false;
};

}  // namespace lodrepack
