// A killed run's folder, made exact for the tests of the settling: the user's folder, and the
// run's steps up to the kill taken by the library itself (the survey, the journal, the setting
// aside), the unpacker's and the stages' files written as they would have been, and the journal
// left as a killed run leaves it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/file_identity.h"
#include "run/folder_changes.h"
#include "run/setting_aside.h"
#include "run/folder_survey.h"
#include "run/own_names.h"
#include "run/run_journal.h"
#include "testkit/archive_builder.h"
#include "testkit/test_folder.h"

namespace lodrepack::testing {

inline const ArchiveTable SmallArchive = {{
    {"TILES1.PCX", std::string(15000, 'a') + std::string(500, 'z'), true},
    {"B.PCX", std::string(4000, 'b'), true},
    {"sound.wav", std::string(20000, 's'), false},
    {"Font.FNT", std::string(7000, 'f'), true},
}};
inline const std::string NewArchive = "the new archive, as the run made it";

// The folder as the user had it: the archive, an older result, a file under a member's name
// (in another case) and one of their own.
inline void UsersFolder(const TestFolder& folder) {
  folder.Write("a.lod", BuildArchive(SmallArchive));
  folder.Write("lod.lod", "an older result");
  folder.Write("b.pcx", "the user's picture");
  folder.Write("readme.txt", "the user's own");
}

// Where a run was killed, and what became of the folder after.
enum class Temporary { None, Made, Placed, Removed, Replaced };
struct Kill {
  const char* label;
  bool packing;                      // the work files and the temporary archive were made
  bool placing;                      // the journal says the new archive was about to take its name
  Temporary temporary;               // what became of the temporary archive
  bool archive_renamed = false;      // the user renamed the archive before the next start
  bool archive_linked = false;       // the run was given the archive through a link to it
  const char* unrecorded = nullptr;  // a work file made, the kill before its record
};

// Puts a new file under the name in place of the one there. Made beside it first, so that it is
// given another number: a file made at once under a number just freed could share the birth
// time too, which the file system stamps to a few milliseconds, where a person cannot act so fast.
inline void ReplaceFile(const TestFolder& folder, const std::string& name,
                        const std::string& content) {
  folder.Write("new file", content);
  std::filesystem::rename(folder / "new file", folder / name);
}

// Takes a run's steps up to the kill, then drops the journal as a killed run leaves it.
inline void KillRun(const TestFolder& folder, const Kill& kill) {
  const auto archive = folder / "a.lod";
  if (kill.archive_linked) {
    std::filesystem::create_directory(folder / "real");
    std::filesystem::rename(archive, folder / "real" / "a.lod");
    std::filesystem::create_symlink("real/a.lod", archive);
  }
  const Survey survey = SurveyFolder(archive, folder.path());
  RunJournal journal = RunJournal::Begin(folder.path(), archive,
                                         static_cast<std::uint32_t>(SmallArchive.members.size()),
                                         survey.index.file_size);
  SetAside(archive, survey, journal);
  journal.Unpacking();
  // The unpacker wrote three members, the third cut short by the kill.
  folder.Write("TILES1.PCX", SmallArchive.members[0].content);
  folder.Write("B.PCX", SmallArchive.members[1].content);
  folder.Write("sound.wav", SmallArchive.members[2].content.substr(0, 1000));
  if (kill.packing) {
    journal.Creates({CreatedNames.begin(), CreatedNames.end()});
    for (const char* name : WorkFiles) folder.Write(name, "a work list");
    folder.Write(TemporaryOutputName, NewArchive);
    for (const char* name : CreatedNames)
      if (kill.unrecorded == nullptr || std::string(name) != kill.unrecorded)
        journal.Made(name, *EntryIdentity(folder / name));
  }
  if (kill.placing)
    journal.Placing(*EntryIdentity(folder / TemporaryOutputName), NewArchive.size());
  switch (kill.temporary) {
    case Temporary::None:
    case Temporary::Made:
      break;
    case Temporary::Placed:
      std::filesystem::rename(folder / TemporaryOutputName, folder / OutputName);
      break;
    case Temporary::Removed:
      std::filesystem::remove(folder / TemporaryOutputName);
      break;
    case Temporary::Replaced:
      ReplaceFile(folder, TemporaryOutputName, "the user's, put there after the kill");
      break;
  }
  if (kill.archive_renamed) std::filesystem::rename(archive, folder / "renamed.lod");
}

}  // namespace lodrepack::testing
