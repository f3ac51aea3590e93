// What a run finds in the archive's folder before it writes anything: every obstacle is looked for
// before the first file is written, and every file in the run's way is found, to be set aside
// while the run works (folder_changes.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "base/file.h"
#include "base/file_identity.h"
#include "run/member_source.h"

namespace lodrepack {

// A file in the run's way, which the run sets aside while it works and gives back after it.
struct FileInTheWay {
  std::filesystem::path path;
  std::optional<FileIdentity> identity;  // of what stands under the name, as the survey found it
};

// What a run finds in the archive's folder before it writes anything.
struct Survey {
  MemberSource members = MemberSource::UnpackedFiles;  // where the run takes them from
  ArchiveIndex index;                                  // the source's, as checked
  std::optional<FileIdentity> archive_file;            // the source's identity
  std::vector<std::string> names;  // the members' names as stored, in index order
  // Files in the run's way, members' first, as they stand in the folder.
  std::vector<FileInTheWay> in_the_way;
  // The new archive's path, "lod.lod" beside the archive or the name asked for, and what stands
  // there now: a file the new archive replaces, after the question, in one rename; the archive
  // itself when the new one is to take its place.
  std::filesystem::path output;
  bool older_output = false;
  std::optional<FileIdentity> older_output_file;
  bool in_place = false;
  std::uint64_t total_size = 0;  // of all members
  // For every member unpacked at once and the new archive's start; with the members taken from
  // the source archive, for the new archive, about as large as the source.
  std::uint64_t room_needed = 0;
};

// The archive may be none of the run's own files, by name or (a second name of one file) by
// identity: the run would take it for its own. Looked at before the folder is locked.
// The archive's name may be the new archive's only when that name was asked for (`output`): the
// new archive then takes its place.
void RefuseOwnName(const std::filesystem::path& archive, const std::filesystem::path& output = {});

// Finds every obstacle before the first file is written: an archive that the run could not
// repack, an unpacker that is not there, member names that are no plain file names or that would
// land on the source archive, the running program or the unpacker, anything but a plain file
// under a name the run writes, a file in its way that it could not set aside ("отложить файл"), an
// older new archive it could not replace ("заменить файл"), a folder path too long, a disk too
// small. With the
// members taken from the source archive, nothing is written under their names, and only the new
// archive's names are the run's. `output` is the new archive's name in the folder ("lod.lod" when
// none is given); the archive's own name puts the new archive in its place.
Survey SurveyFolder(const std::filesystem::path& archive, const std::filesystem::path& folder,
                    MemberSource members = MemberSource::UnpackedFiles,
                    const std::filesystem::path& output = {});

// Checks that the archive open in `source` is the one the survey read: the same file, of the
// same size, with the same header and index. The run reads it again after the unpacker, and
// nothing may have changed it meanwhile.
void CheckArchiveUnchanged(File& source, const Survey& survey, const std::filesystem::path& path);

}  // namespace lodrepack
