/*
 * Sets aside the files in a run's way. The archive and every file now under a member's name or a
 * run's name are first checked against the survey. Each surveyed file then gets a free aside name.
 * All of them are written to the journal in one call before any is renamed, so a kill during the
 * renames leaves records that the settling can give back.
 */
#include "run/setting_aside.h"

#include <algorithm>
#include <string>
#include <vector>

#include "archive/member_names.h"
#include "base/fault.h"
#include "base/file.h"
#include "base/text.h"

namespace lodrepack {
namespace {

// Everything that stands under a member's name, in any case, or under a name the run writes.
std::vector<std::filesystem::path> FilesInTheWay(const std::filesystem::path& folder,
                                                 const Survey& survey) {
  std::vector<std::filesystem::path> found;
  MemberFiles files(folder);
  // Member names are searched only when the members come from unpacked files; the run's own names
  // are checked in every case.
  if (survey.members == MemberSource::UnpackedFiles)
    for (const std::string& name : survey.names)
      for (auto& path : files.FindAll(name)) found.push_back(std::move(path));
  for (const std::string& name : CreatedNamesFor(survey.members))
    if (WhatStands(folder / name) != Standing::Nothing) found.push_back(folder / name);
  return found;
}

// A name of the run's for a file it sets aside, under which nothing stands.
std::filesystem::path AsideName(const std::filesystem::path& folder, unsigned& serial) {
  // `serial` is both where the search starts and what it ends at. The caller increments it before
  // each call, so if AsidePrefix+"1" already stands, `serial` ends at 2 and the next file's search
  // starts at 3.
  for (;; ++serial) {
    std::filesystem::path name = AsidePrefix + std::to_string(serial);
    if (WhatStands(folder / name) == Standing::Nothing) return name;
  }
}

}  // namespace

void SetAside(const std::filesystem::path& archive, const Survey& survey, RunJournal& journal) {
  const std::filesystem::path& folder = journal.folder();
  {
    // The archive is opened only for the check and is closed at the end of this block, before any
    // rename.
    File source = File::OpenRead(archive);
    CheckArchiveUnchanged(source, survey, archive);
  }
  // A file found now that is missing from the survey, or has a new identity, stops the run before
  // any file is renamed.
  for (const auto& path : FilesInTheWay(folder, survey)) {
    const auto identity = EntryIdentity(path);
    const auto same = [&](const FileInTheWay& found) {
      return found.path == path && found.identity == identity;
    };
    if (std::none_of(survey.in_the_way.begin(), survey.in_the_way.end(), same))
      throw Fault("отложить файл", DisplayName(AsItStands(path)),
                  "файл появился или изменился после того, как программа осмотрела папку; она "
                  "его не трогает");
  }
  std::vector<SetAsideFile> aside;
  unsigned serial = 0;
  for (const auto& found : survey.in_the_way) {
    // Without an identity the journal could not tell this file from another later, so it is
    // refused.
    if (!found.identity)
      throw Fault("отложить файл", DisplayName(AsItStands(found.path)),
                  "система не говорит, какой файл стоит под этим именем");
    aside.push_back(
        {AsItStands(found.path).filename(), AsideName(folder, ++serial), *found.identity});
  }
  journal.SetAside(aside);
  // A false result means something took the aside name after AsideName found it free.
  for (const auto& file : aside)
    if (!RenameNoReplace(folder / file.name, folder / file.aside))
      throw Fault("отложить файл", DisplayName(file.name),
                  "под именем «" + DisplayName(file.aside) + "» появился другой файл");
  SyncFolder(folder);
}

}  // namespace lodrepack
