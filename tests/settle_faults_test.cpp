// A settling whose operations on the folder fail: each operation in turn (renaming, removing,
// forcing to the disk, writing the journal, looking at a name) fails with an error of the
// system's, one settling for each, until a settling meets none. The settling that met it must
// not lose a user's file, and must either leave the folder settled or keep its journal; the next
// start, meeting no failure, must end in the very folder one settling gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "base/fault.h"
#include "base/file.h"
#include "base/file_identity.h"
#include "run/repack_run.h"
#include "run/run_journal.h"
#include "testkit/scripted_dialogue.h"
#include "testkit/test_folder.h"

#include "failing_calls.h"
#include "killed_run.h"

namespace lodrepack {
namespace {

using testing::FolderContents;
using testing::Kill;
using testing::ScriptedDialogue;
using testing::Temporary;
using testing::TestFolder;

// What a settling that undid the run says of the folder.
const std::string PutBack = "вернула папку в прежний вид";

// The next start in the folder: the fault it threw, or "" and what it told.
std::string Recover(const TestFolder& folder, std::string* told = nullptr) {
  ScriptedDialogue dialogue;
  try {
    RecoverFolder(dialogue, folder.path());
  } catch (const Fault& fault) {
    return fault.what();
  }
  if (told != nullptr)
    for (const auto& call : dialogue.calls) *told += call.text;
  return {};
}

// How the folder differs from the expected one, by name; empty when it does not. With
// `lock_may_stay`, the folder's lock file is passed over: the settling's lock, whose removal
// failed, stays empty until the next run in the folder takes it and removes it.
std::string Differences(const TestFolder& folder,
                        const std::map<std::string, std::string>& expected,
                        bool lock_may_stay = false) {
  auto now = FolderContents(folder);
  if (lock_may_stay) now.erase(LockName);
  std::string text;
  for (const auto& [name, bytes] : now)
    if (!expected.contains(name))
      text += " extra " + name;
    else if (expected.at(name) != bytes)
      text += " changed " + name;
  for (const auto& [name, bytes] : expected)
    if (!now.contains(name)) text += " missing " + name;
  return text;
}

// Whether each of the bytes stands in the folder under some name.
void ExpectNoneLost(const std::vector<std::string>& users, const TestFolder& folder) {
  const auto now = FolderContents(folder);
  for (const std::string& bytes : users)
    EXPECT_TRUE(
        std::any_of(now.begin(), now.end(), [&](const auto& file) { return file.second == bytes; }))
        << "a file of the user's is lost: \"" << bytes.substr(0, 40) << "\"";
}

TEST(SettleFaults, ASettlingWhoseOperationFailsLosesNothingAndTheNextStartEndsTheSame) {
  const Kill kills[] = {
      {"while packing", true, false, Temporary::Made},
      {"after the rename", true, true, Temporary::Placed},
  };
  for (const Kill& kill : kills) {
    SCOPED_TRACE(kill.label);
    // The folder one settling gives, without a failure; and the user's files it keeps.
    TestFolder reference;
    testing::UsersFolder(reference);
    const auto before = FolderContents(reference);
    testing::KillRun(reference, kill);
    testing::FailNthCall(reference.path(), 0, 0);
    std::string reference_told;
    ASSERT_EQ(Recover(reference, &reference_told), "");
    testing::StopFailingCalls();
    const auto counted = testing::CountedByOperation();
    // Each kind of operation went through the failing calls: else nothing here is tested.
    for (const char* operation :
         {"renameat2", "unlink", "remove", "fsync", "fwrite", "statx", "lstat"})
      EXPECT_GT(counted.contains(operation) ? counted.at(operation) : 0, 0)
          << operation << " never came through the failing calls";
    const auto expected = FolderContents(reference);
    ASSERT_FALSE(expected.contains(JournalName));
    std::vector<std::string> users;
    for (const auto& [name, bytes] : before)
      if (std::any_of(expected.begin(), expected.end(),
                      [&](const auto& file) { return file.second == bytes; }))
        users.push_back(bytes);

    for (const int error : {EIO, ENOSPC}) {
      SCOPED_TRACE(error == EIO ? "EIO" : "ENOSPC");
      for (int nth = 1;; ++nth) {
        TestFolder folder;
        testing::UsersFolder(folder);
        testing::KillRun(folder, kill);
        testing::FailNthCall(folder.path(), nth, error);
        std::string told;
        const std::string thrown = Recover(folder, &told);
        testing::StopFailingCalls();
        const std::string failed = testing::FailedCall();
        if (failed.empty()) {  // every operation went through: a settling like the reference
          EXPECT_GT(nth, 1);
          EXPECT_EQ(thrown, "");
          EXPECT_EQ(Differences(folder, expected), "");
          break;
        }
        SCOPED_TRACE("operation " + std::to_string(nth) + " failed: " + failed +
                     (thrown.empty() ? "; told: " + told : "; thrown: " + thrown));
        ExpectNoneLost(users, folder);
        // A settling that met a failure never says that it put the folder back as it was where
        // one settling completes the run.
        if (told.find(PutBack) != std::string::npos) {
          EXPECT_NE(reference_told.find(PutBack), std::string::npos) << "the folder told as it was";
        }
        const bool lock_may_stay = failed.ends_with(std::string("/") + LockName);
        if (!folder.Has(JournalName)) {
          EXPECT_EQ(Differences(folder, expected, lock_may_stay), "")
              << "the journal went, the folder unsettled";
        }
        EXPECT_EQ(Recover(folder), "");
        EXPECT_FALSE(folder.Has(JournalName));
        EXPECT_EQ(Differences(folder, expected, lock_may_stay), "");
      }
    }
  }
}

// A file made again under its name, once the system could not name the one it made without a
// name, goes with a fault from its record only while the name still leads to it: a file put under
// the name meanwhile stays.
TEST(SettleFaults, AFileMadeAgainGoesOnAFaultOnlyIfItIsStillThatFile) {
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "replaced meanwhile" : "still the one made");
    TestFolder folder;
    File file;
    FileIdentity identity;
    bool named = false;
    ASSERT_TRUE(File::CreateUnclaimed(folder / "a.txt", file, {}, identity, named));
    if (named) GTEST_SKIP() << "this file system makes no file without its name";
    // Naming it through its descriptor fails; so it is made again under its name.
    testing::FailNthCall(folder.path(), 1, EIO);
    EXPECT_THROW(file.Claim([&](const FileIdentity&) {
      if (replaced) testing::ReplaceFile(folder, "a.txt", "the user's");
      throw Fault("записать журнал", "journal", "нет места");
    }),
                 Fault);
    testing::StopFailingCalls();
    EXPECT_EQ(testing::FailedCall().rfind("linkat ", 0), 0u) << testing::FailedCall();
    if (replaced)
      EXPECT_EQ(FolderContents(folder),
                (std::map<std::string, std::string>{{"a.txt", "the user's"}}));
    else
      EXPECT_TRUE(FolderContents(folder).empty());
  }
}

}  // namespace
}  // namespace lodrepack
