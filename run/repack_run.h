// The run that one press of the button starts: the notice, the choice of the archive, the
// unpacker, the analysis, packing and index stages, each marked with a message box. An archive
// handed to a front end is looked at, with its folder, before the notice.
//
// The error policy, which every stage and library below follows:
// - Refuse, never clamp: a value that does not fit (a size, an offset, a count, a length a
//   library reports) is a fault, never cut to fit.
// - A fault is a Fault carrying the operation, the file and the system's or our own reason. It
//   gets its label where it arises, from what is known there; nobody relabels it afterwards by
//   comparing texts.
// - Faults are caught in one place, RepackRun, which ends the run with one "Ошибка" box. The two
//   compression failures are the only ones told in other words.
// - Every obstacle the run can see is looked for before it writes its first file and before it
//   asks anything about the archive (before the notice, when the archive is handed to it). Each
//   refusal names what could not be done: the file it could not set aside or replace, the folder
//   it may not write to. Every change to the folder is written in the run's journal first
//   (run_journal.h): files in the run's way are set aside while it works and given back after
//   it, and every way out settles the journal (folder_changes.h), so that the folder is as it
//   was, but for the new "lod.lod" when the run finished (an older one replaced only after a
//   question); a run that was killed is settled by the next start in its folder. The source
//   archive is never touched.
// - The new archive is written under a temporary name and takes the name "lod.lod" only once it
//   is complete and has been read back. A failure after that says that the new archive is in
//   place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archive/archive_reader.h"
#include "archive/zlib_deflate.h"
#include "run/dialogue.h"
#include "run/edit_plan.h"
#include "run/member_source.h"
#include "run/own_names.h"

namespace lodrepack {

inline constexpr const char* UnpackerName = "extract.dll";

enum class RunOutcome {
  Declined,           // No to the notice or to overwriting files
  Cancelled,          // the file dialog was cancelled
  Finished,           // "Конец"
  Failed,             // an "Ошибка" box
  CompressionFailed,  // one of the two compression warnings
  Stopped,            // the user asked the run to stop
};

// What a finished run made, for a front end that says so.
struct RunReport {
  std::filesystem::path output;    // the new archive's name; in another folder, its path as asked
  std::uint64_t source_bytes = 0;  // the source archive's size
  std::uint64_t output_bytes = 0;  // "lod.lod"'s size
  std::size_t compressed = 0;      // members compressed by the run
  std::size_t carried = 0;         // members carried in the form the source holds them in
};

struct RunOptions {
  // An archive handed to the front end (named on its command line, dropped on a window): the run
  // takes it instead of asking for one, and checks everything it can (the folder locked and
  // written to, what a killed run left there settled, the survey of the folder, an edit's plan)
  // before the notice, so that a run it would refuse asks nothing. Empty: the notice, then the
  // file dialog.
  std::filesystem::path archive;
  // Where the members come from: the unpacker's files (the window's run), or the source archive
  // itself, with no unpacker and no file written in the folder but the new archive.
  MemberSource members = MemberSource::UnpackedFiles;
  // An edit: the new archive is the source with these changes, its members taken from the
  // archives and files they come from (as with MemberSource::SourceArchive).
  const EditRequest* edits = nullptr;
  // The new archive's name in the archive's folder, in place of "lod.lod"; the archive's own name
  // puts the new archive in its place, which only a run that takes the members from the archive
  // does. Whatever stands under it is replaced only after a question.
  std::filesystem::path output;
  Compressor compressor = ZlibCompress;
  unsigned threads = 0;         // compressing threads; 0 for one per core
  RunReport* report = nullptr;  // filled when the run finishes, if given
};

RunOutcome RepackRun(Dialogue& dialogue, const RunOptions& options = {});

// What a refusal of an archive says when nothing stands under its name, or a folder does; the
// run says the same of an archive chosen in its dialog.
inline constexpr const char* OpenArchiveOperation = "открыть архив";
inline constexpr const char* NoSuchArchive = "такого файла нет";
inline constexpr const char* ArchiveIsAFolder = "это папка, а не файл архива";

// Looks at an archive handed to a front end, named on its command line or dropped on a window,
// before anything is asked, so that a wrong one is refused at once rather than after the notice.
// Throws a Fault for a name with nothing under it and for a folder (OpenArchiveOperation, the
// archive named as it was given), and for a file that is no LOD archive (the archive reader's
// refusal, NotAnArchive first): each in the words the run uses for it. Returns the archive's
// index, its names and data ranges checked.
ArchiveIndex CheckGivenArchive(const std::filesystem::path& archive);

// For a front end about to start a run on an archive handed to it: whether CheckGivenArchive
// takes it. One it refuses is told in the "Ошибка" box a failed run ends with, and no run starts.
bool GivenArchiveTaken(Dialogue& dialogue, const std::filesystem::path& archive);

// Settles what a run that was killed left in the folder, as its journal says, and tells the user
// what it did with a «Внимание!» box. For a front end's start, in the folders it may be started
// in: a folder where a run is at work, or that has no journal, is left alone. False when
// something of the killed run's stays (told in that box), and with it the journal; a Fault when
// the journal is damaged or cannot be acted on, which says what stays set aside.
// What a killed extract left there is settled first (RecoverExtract). The folder's lock is held
// while it settles and let go before its box shows; an empty lock file that a killed run left
// goes with it, journal or none (TakeAwayLeftLock), whatever the start goes on to do.
bool RecoverFolder(Dialogue& dialogue, const std::filesystem::path& folder);

}  // namespace lodrepack
