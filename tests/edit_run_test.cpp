// Edits made by writing a new archive: members put, merged, left out and renamed, checked against
// the archive they must give; and the edits refused, each before anything is written.
#include <gtest/gtest.h>

#include <map>

#include "archive/archive_layout.h"
#include "run/repack_run.h"
#include "testkit/archive_builder.h"
#include "testkit/repacked_archive.h"
#include "testkit/scripted_dialogue.h"
#include "testkit/test_folder.h"

namespace lodrepack {
namespace {

using testing::ArchiveTable;
using testing::BuildArchive;
using testing::FolderContents;
using testing::ScriptedDialogue;
using testing::TestFolder;

// The source: a member of each kind, compressed here or carried as the source holds it.
const ArchiveTable EditSource = {{
    {"TILES1.PCX", std::string(3000, 't'), true},
    {"sound.wav", "RIFF stored as it is", false},
    {"Font.FNT", std::string(900, 'f'), false},
    {"ab.txt.bak", "carried compressed", true},
}};

// Another archive to merge: one member of a name the source has, one new.
const ArchiveTable OtherArchive = {{
    {"SOUND.WAV", "another sound, compressed there", true},
    {"extra.def", std::string(500, 'e'), false},
}};

// The folder an edit is tried in: the source, the other archive beside it, and the user's files
// in a folder of their own.
void Lay(const TestFolder& folder) {
  folder.Write("a.lod", BuildArchive(EditSource));
  folder.Write("other.lod", BuildArchive(OtherArchive));
  // The subfolder holds a file that a folder put must pass over: the "a folder puts its own files"
  // case expects no skipped.txt.
  std::filesystem::create_directory(folder / "mods");
  std::filesystem::create_directory(folder / "mods" / "deeper");
  // The name differs in case from the source's TILES1.PCX, so a put finds its member regardless of
  // case, and the expected row carries the lowercase "tiles1.pcx".
  folder.Write("mods/Tiles1.PCX", "new tiles");
  folder.Write("mods/new.txt", "a new text");
  folder.Write("mods/note.bin", "kept as it is");
  folder.Write("mods/deeper/skipped.txt", "not put: in a subfolder");
}

// Copied out of the dialogue so that the result outlives it.
struct Edited {
  RunOutcome outcome;
  std::string error;
};

// No output is named, so the new archive lands in "lod.lod" beside the source, where the cases
// read it; the request's paths must already be absolute.
Edited RunEdit(const TestFolder& folder, const EditRequest& request) {
  ScriptedDialogue dialogue;
  dialogue.archive = folder / "a.lod";
  const RunOutcome outcome = RepackRun(dialogue, {.edits = &request, .threads = 2});
  return {outcome, dialogue.Error()};
}

// A row of the expected archive: the source's k-th member, under another name if given.
testing::MemberRow SourceRow(std::size_t k, std::string name = {}) {
  // The copy keeps the source row's content and compressed flag, so only the name differs, which
  // is what a rename must give.
  testing::MemberRow row = EditSource.members[k];
  if (!name.empty()) row.name = std::move(name);
  return row;
}

TEST(EditRun, MakesTheArchiveTheEditsAskFor) {
  struct Case {
    const char* what;
    EditRequest request;  // paths relative to the folder
    std::vector<testing::MemberRow> expected;
  };
  // These rows give no compressed flag; put files are compared by name and content as the user's
  // files hold them.
  const testing::MemberRow new_txt{"new.txt", "a new text"};
  const testing::MemberRow note{"note.bin", "kept as it is"};
  // The expected order: a replaced member keeps its place, new names come after the source's, and
  // in "every kind at once" the put note.bin comes before the merged extra.def. With "." put,
  // a.lod and other.lod become members, but the mods subfolder and the run's lock do not.
  const std::vector<Case> cases = {
      {"a put file replaces its member in place",
       {.puts = {"mods/Tiles1.PCX"}},
       {{"tiles1.pcx", "new tiles"}, SourceRow(1), SourceRow(2), SourceRow(3)}},
      {"a put file of a new name comes last",
       {.puts = {"mods/new.txt"}},
       {SourceRow(0), SourceRow(1), SourceRow(2), SourceRow(3), new_txt}},
      {"a folder puts its own files, by name",
       {.puts = {"mods"}},
       {{"tiles1.pcx", "new tiles"}, SourceRow(1), SourceRow(2), SourceRow(3), new_txt, note}},
      {"the archive's own folder puts the user's files there, and not the run's lock",
       {.puts = {"."}},
       {SourceRow(0),
        SourceRow(1),
        SourceRow(2),
        SourceRow(3),
        {"a.lod", BuildArchive(EditSource)},
        {"other.lod", BuildArchive(OtherArchive)}}},
      {"a merge puts every member of the other archive, as that archive holds it",
       {.merges = {"other.lod"}},
       {SourceRow(0), OtherArchive.members[0], SourceRow(2), SourceRow(3),
        OtherArchive.members[1]}},
      {"a delete leaves the member out",
       {.deletes = {"SOUND.wav"}},
       {SourceRow(0), SourceRow(2), SourceRow(3)}},
      {"a rename keeps the member's place and content",
       {.renames = {{"font.fnt", "Glyphs.fnt"}}},
       {SourceRow(0), SourceRow(1), SourceRow(2, "Glyphs.fnt"), SourceRow(3)}},
      {"every kind at once",
       {.puts = {"mods/note.bin"},
        .merges = {"other.lod"},
        .deletes = {"ab.txt.bak"},
        .renames = {{"TILES1.PCX", "first.pcx"}}},
       {SourceRow(0, "first.pcx"), OtherArchive.members[0], SourceRow(2), note,
        OtherArchive.members[1]}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestFolder folder;
    // Each case gets a fresh folder, so one case's lod.lod never feeds the next.
    Lay(folder);
    EditRequest request = c.request;
    // Only puts and merges are paths; deletes and renames name members and stay as written.
    for (auto& path : request.puts) path = folder.path() / path;
    for (auto& path : request.merges) path = folder.path() / path;
    const Edited edited = RunEdit(folder, request);
    ASSERT_EQ(edited.outcome, RunOutcome::Finished) << edited.error;
    // The braces wrap the rows into a table; an empty list of problems means the archive matches.
    EXPECT_EQ(testing::RepackedArchiveProblems(folder.Read("lod.lod"), {c.expected}),
              std::vector<std::string>{});
    // Neither the source nor a put file may be changed by the edit.
    EXPECT_EQ(folder.Read("a.lod"), BuildArchive(EditSource));
    EXPECT_EQ(folder.Read("mods/Tiles1.PCX"), "new tiles");
  }
}

// Each refusal names its reason, and the folder is as it was: nothing written, nothing set aside.
TEST(EditRun, RefusesWhatWouldMakeItWrongBeforeWritingAnything) {
  struct Case {
    EditRequest request;
    const char* reason;
  };
  // 9997 members merged into the source's 4 gives 10001 entries, one over the 10000 the message
  // names.
  ArchiveTable many;
  for (int i = 0; i < 9997; ++i) many.members.push_back({"m" + std::to_string(i) + ".bin", "x"});
  // Worked cases: "thirteen.wavs" is 13 bytes, one more than the 12 the index allows; renaming
  // "sound.wav" to "SOUND.WAV" changes only case, which the lowercase names make the same name; a
  // put of Tiles1.PCX and a delete of tiles1.pcx both touch one name.
  const std::vector<Case> cases = {
      {{.renames = {{"sound.wav", "thirteen.wavs"}}},
       "имя «thirteen.wavs» длиннее 12 байтов, которые отводит имени оглавление архива"},
      {{.renames = {{"sound.wav", "nul.wav"}}}, "имя «nul.wav» не годится для элемента"},
      {{.deletes = {"gone.pcx"}}, "элемента «gone.pcx» в архиве нет"},
      {{.renames = {{"sound.wav", "SOUND.WAV"}}},
       "«sound.wav» и «SOUND.WAV» — одно имя: архив хранит имена строчными буквами"},
      {{.renames = {{"gone.pcx", "here.pcx"}}}, "элемента «gone.pcx» в архиве нет"},
      {{.renames = {{"sound.wav", "FONT.fnt"}}}, "элемент «FONT.fnt» в архиве уже есть"},
      {{.puts = {"mods/Tiles1.PCX"}, .deletes = {"tiles1.pcx"}},
       "имя «tiles1.pcx» меняют два изменения: удаление и файл"},
      {{.puts = {"mods/nothing.txt"}}, "такого файла или папки нет"},
      {{.merges = {"many.lod"}}, "помещается не больше 10000 записей, а их было бы 10001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    TestFolder folder;
    Lay(folder);
    // Written into every case's folder, so the snapshot below includes it and a refusal must leave
    // it too.
    folder.Write("many.lod", BuildArchive(many));
    const auto before = FolderContents(folder);
    EditRequest request = c.request;
    for (auto& path : request.puts) path = folder.path() / path;
    for (auto& path : request.merges) path = folder.path() / path;
    const Edited edited = RunEdit(folder, request);
    EXPECT_EQ(edited.outcome, RunOutcome::Failed);
    EXPECT_NE(edited.error.find(c.reason), std::string::npos) << edited.error;
    // Nothing written and nothing set aside: the folder matches the snapshot file for file.
    EXPECT_EQ(FolderContents(folder), before);
  }
}

// A put file changed after it was packed is found by the read-back: nothing is placed, and the
// folder is as it was but for the user's own change.
TEST(EditRun, APutFileChangedWhileTheRunWorksIsAnError) {
  TestFolder folder;
  Lay(folder);
  // A stale result that the failed run must leave in place.
  folder.Write("lod.lod", "an older result");
  const EditRequest request{.puts = {folder / "mods" / "new.txt"}};
  ScriptedDialogue dialogue;
  dialogue.archive = folder / "a.lod";
  // Counts the "3 Этап" boxes, since only the second one falls after packing and before the
  // read-back.
  int boxes = 0;
  // The second "3 Этап" comes once every member is packed, before the read-back.
  dialogue.on_title["3 Этап"] = [&] {
    // The change comes after new.txt was packed, so only the read-back can see it.
    if (++boxes == 2) folder.Write("mods/new.txt", "changed by someone");
  };
  EXPECT_EQ(RepackRun(dialogue, {.edits = &request}), RunOutcome::Failed);
  EXPECT_NE(dialogue.Error().find("изменился, пока шла работа"), std::string::npos)
      << dialogue.Error();
  EXPECT_EQ(folder.Read("lod.lod"), "an older result");
  // No work file is left beside the stale result.
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"a.lod", "lod.lod", "mods", "other.lod"}));
}

}  // namespace
}  // namespace lodrepack

namespace lodrepack {
namespace {

// The new archive under a name of its own, in another folder, or in the archive's own place, which
// it takes only once it is whole and checked; never in another folder nor in place of the archive
// through the unpacker.
TEST(EditRun, TheOutputMayBeAnotherNameOrTheArchiveItself) {
  const EditRequest delete_sound{.deletes = {"sound.wav"}};
  ArchiveTable edited = EditSource;
  // The expected archive is the source less its second member, sound.wav.
  edited.members.erase(edited.members.begin() + 1);
  {
    TestFolder folder;
    Lay(folder);
    ScriptedDialogue dialogue;
    dialogue.archive = folder / "a.lod";
    EXPECT_EQ(RepackRun(dialogue, {.edits = &delete_sound, .output = folder / "b.lod"}),
              RunOutcome::Finished)
        << dialogue.Error();
    EXPECT_EQ(testing::RepackedArchiveProblems(folder.Read("b.lod"), edited),
              std::vector<std::string>{});
    // With an output named, no "lod.lod" is made as well.
    EXPECT_FALSE(folder.Has("lod.lod"));
    EXPECT_EQ(folder.Read("a.lod"), BuildArchive(EditSource));
  }
  {
    SCOPED_TRACE("merging the very file it replaces, which Windows replaces only once closed");
    TestFolder folder;
    Lay(folder);
    // The file to be replaced is also the one merged from, so the run must still read it while the
    // new archive is being made.
    folder.Write("lod.lod", BuildArchive(OtherArchive));
    ScriptedDialogue dialogue;
    dialogue.archive = folder / "a.lod";
    const EditRequest merge_older{.merges = {folder / "lod.lod"}};
    EXPECT_EQ(RepackRun(dialogue, {.edits = &merge_older}), RunOutcome::Finished)
        << dialogue.Error();
    EXPECT_EQ(testing::RepackedArchiveProblems(
                  folder.Read("lod.lod"), {{SourceRow(0), OtherArchive.members[0], SourceRow(2),
                                            SourceRow(3), OtherArchive.members[1]}}),
              std::vector<std::string>{});
  }
  {
    SCOPED_TRACE("in another folder, under the archive's own name");
    TestFolder folder;
    TestFolder other;
    Lay(folder);
    ScriptedDialogue dialogue;
    dialogue.archive = folder / "a.lod";
    EXPECT_EQ(RepackRun(dialogue, {.edits = &delete_sound, .output = other / "a.lod"}),
              RunOutcome::Finished)
        << dialogue.Error();
    EXPECT_EQ(testing::RepackedArchiveProblems(other.Read("a.lod"), edited),
              std::vector<std::string>{});
    EXPECT_EQ(other.Names(), std::vector<std::string>{"a.lod"});
    // Only the source folder's own files remain there; the edit writes nothing beside it.
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"a.lod", "mods", "other.lod"}));
    EXPECT_EQ(folder.Read("a.lod"), BuildArchive(EditSource));
  }
  for (const bool stopped : {false, true}) {
    SCOPED_TRACE(stopped ? "stopped before the placing" : "in place");
    TestFolder folder;
    Lay(folder);
    ScriptedDialogue dialogue;
    dialogue.archive = folder / "a.lod";
    int boxes = 0;
    // Stops only on the second box, after packing, so a stop tests that the source is replaced
    // only once the new archive is whole.
    dialogue.on_title["3 Этап"] = [&] { dialogue.stop = stopped && ++boxes == 2; };
    const RunOutcome outcome =
        RepackRun(dialogue, {.edits = &delete_sound, .output = folder / "a.lod"});
    // Stopped or finished, no work file remains beside the archive.
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"a.lod", "mods", "other.lod"}));
    if (stopped) {
      EXPECT_EQ(outcome, RunOutcome::Stopped);
      EXPECT_EQ(folder.Read("a.lod"), BuildArchive(EditSource));
      continue;
    }
    ASSERT_EQ(outcome, RunOutcome::Finished) << dialogue.Error();
    EXPECT_EQ(testing::RepackedArchiveProblems(folder.Read("a.lod"), edited),
              std::vector<std::string>{});
    // The third call is the notice that the new archive will take the source's place.
    EXPECT_EQ(dialogue.calls.at(2).text,
              "Новый архив займёт место самого исходного архива «a.lod», когда будет готов и "
              "проверен. Продолжить?");
  }
  // These rows carry no edits, so the run uses its default member source, under which each of
  // these outputs is refused.
  const struct {
    RunOptions options;
    const char* reason;
  } refused[] = {
      {{.output = std::filesystem::path("..") / "elsewhere.lod"},
       "в другую папку новый архив пишется, только когда элементы берутся прямо из архива"},
      {{.output = "lod.lod.partial"}, "под этим именем программа держит свой рабочий файл"},
      {{.output = std::filesystem::path("a.lod") / "x.lod"}, "a.lod» — не папка"},
      {{.output = std::filesystem::path("missing") / "x.lod"}, "», в которой его записать"},
      {{.output = "a.lod"},
       "сам исходный архив новый может заменить, только когда элементы берутся прямо из "
       "архива"},
  };
  for (const auto& row : refused) {
    SCOPED_TRACE(row.reason);
    TestFolder folder;
    Lay(folder);
    const auto before = FolderContents(folder);
    ScriptedDialogue dialogue;
    RunOptions options = row.options;
    // The archive comes in the options rather than through the dialogue, so a refusal made first
    // leaves the error as the only call.
    options.archive = folder / "a.lod";  // as the console hands it over: refused before the notice
    // Each relative output is joined to the folder: "a.lod"/"x.lod" names a file as if it were a
    // folder, and "missing" is a folder that is not there.
    options.output = folder.path() / options.output;
    EXPECT_EQ(RepackRun(dialogue, options), RunOutcome::Failed);
    EXPECT_NE(dialogue.Error().find(row.reason), std::string::npos) << dialogue.Error();
    // Exactly one call, the error, shows the refusal came before any question or notice.
    EXPECT_EQ(dialogue.calls.size(), 1u) << "asked before it refused";
    EXPECT_EQ(FolderContents(folder), before);
  }
}

}  // namespace
}  // namespace lodrepack
