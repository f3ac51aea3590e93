// The new archive while a run makes it.
#pragma once

#include <filesystem>
#include <optional>
#include <utility>

#include "base/fault.h"
#include "base/file.h"
#include "base/file_identity.h"

namespace lodrepack {

// The new archive while it is made: created new under its temporary name (the journal says so
// first), and written, indexed and read back through the one file made.
class TemporaryOutput {
 public:
  explicit TemporaryOutput(std::filesystem::path path) : path_(std::move(path)) {}

  const std::filesystem::path& path() const { return path_; }
  // `made` is told of the file as File::CreateExclusive tells.
  File& Create(const FileMade& made = {}) {
    file_ = File::CreateExclusive(path_, {.read_back = true, .made = made});
    identity_ = file_.Identity();
    return file_;
  }
  File& file() { return file_; }
  // The identity of the file made; nothing before it is made, or where the system cannot tell.
  const std::optional<FileIdentity>& identity() const { return identity_; }
  // Gives the file the name `target`, if it still stands under its own name and nothing stands
  // under `target`: what was put in either place meanwhile is neither made the new archive nor
  // replaced.
  // Puts the file in the place of `target` in one rename, whatever stands there (which the caller
  // has made sure is what the user agreed to have replaced), if it still stands under its own name.
  void ReplaceTo(const std::filesystem::path& target) {
    CheckMade(target);
    file_.Close();
    RenameOver(path_, target, {});
  }

  void MoveTo(const std::filesystem::path& target) {
    CheckMade(target);
    file_.Close();
    if (!RenameNoReplace(path_, target))
      throw Fault("заменить файл", DisplayName(target),
                  "под этим именем появился файл, о котором программа не спрашивала; она его не "
                  "трогает");
  }

 private:
  void CheckMade(const std::filesystem::path& target) const {
    if (!identity_ || IdentityOf(path_) != identity_)
      throw Fault("заменить файл", DisplayName(target),
                  "под именем «" + DisplayName(path_) + "» теперь другой файл, не новый архив");
  }

  std::filesystem::path path_;
  File file_;
  std::optional<FileIdentity> identity_;  // of the file made
};

}  // namespace lodrepack
