#include "unpacker/extract.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "archive/archive_layout.h"
#include "archive/archive_reader.h"
#include "archive/member_names.h"
#include "archive/member_writing.h"
#include "base/fault.h"
#include "base/file.h"
#include "base/file_identity.h"
#include "base/ordered_pipeline.h"
#include "base/worker_pool.h"

namespace lodrepack {
namespace {

// A member as it will be written. Each is written on its own, from its own read of the archive
// into its own temporary file, so that several could later be written at once.
struct PlannedMember {
  std::size_t index = 0;  // its place in the index
  IndexEntry entry;
  std::string name;                // as stored
  std::string display_name;        // for messages
  std::filesystem::path replaced;  // the file standing for the member now, or its stored path
  std::filesystem::path target;    // the member's file in the end: its name as stored
  bool exists = false;             // a file already stands for it
};

// Why a member is not written when a file already stands under its name.
std::string AlreadyThere(const std::filesystem::path& file) {
  return "в папке уже есть файл «" + DisplayName(AsItStands(file)) +
         "»; распаковка его не заменяет";
}

// Checks the archive's header and index and what stands in the folder; writes nothing.
std::vector<PlannedMember> PlanMembers(const std::filesystem::path& archive,
                                       const std::filesystem::path& folder,
                                       ExistingFiles existing) {
  const ArchiveIndex index = ReadArchiveIndex(archive, {.names = true, .data = true});
  const auto archive_file = IdentityOf(archive);

  MemberFiles files(folder);
  std::vector<PlannedMember> plan;
  plan.reserve(index.entries.size());
  for (const IndexEntry& entry : index.entries) {
    PlannedMember member;
    member.index = plan.size();
    member.entry = entry;
    member.name = StoredName(entry.name);
    member.display_name = DisplayMemberName(member.name);
    if (std::string reason = files.Obstacle(member.name); !reason.empty())
      throw Fault(ExtractMemberOperation, member.display_name, reason);
    member.target = MemberPath(folder, member.name);
    const auto found = files.Find(member.name);
    member.exists = found.has_value();
    member.replaced = found.value_or(member.target);
    if (member.exists && archive_file && IdentityOf(member.replaced) == archive_file)
      throw Fault(ExtractMemberOperation, member.display_name, "файл элемента — сам архив");
    if (member.exists && existing == ExistingFiles::Refuse)
      throw Fault(ExtractMemberOperation, member.display_name, AlreadyThere(*found));
    plan.push_back(std::move(member));
  }
  return plan;
}

// The files this unpack created, each with the member it holds: a member whose new file turns out
// to be one of them (a name the file system takes for another's, such as a short name on
// Windows) would write one file for two members. Shared by the workers.
class CreatedFiles {
 public:
  explicit CreatedFiles(const std::vector<PlannedMember>& plan) : plan_(plan) {}

  void Add(const File& file, std::size_t member) {
    const auto identity = file.Identity();
    if (!identity) return;
    const std::lock_guard lock(mutex_);
    created_.emplace_back(*identity, member);
  }

  // The member whose file stands under the path, if it is one this unpack created.
  const PlannedMember* Holder(const std::filesystem::path& path) const {
    const auto identity = IdentityOf(path);
    if (!identity) return nullptr;
    const std::lock_guard lock(mutex_);
    for (const auto& [created, member] : created_)
      if (created == *identity) return &plan_[member];
    return nullptr;
  }

 private:
  const std::vector<PlannedMember>& plan_;
  mutable std::mutex mutex_;
  std::vector<std::pair<FileIdentity, std::size_t>> created_;
};

// A new file in the folder that takes a member's place once it is whole; it is removed if it
// never does. Creating it never follows a link, and neither does moving it into place.
class PendingFile {
 public:
  // Faults on it name the member it becomes: the user knows no temporary file.
  PendingFile(const std::filesystem::path& folder, const PlannedMember& member) : member_(member) {
    for (unsigned serial = 0;; ++serial) {
      path_ = folder / ("~extract" + std::to_string(serial) + ".tmp");
      if (File::CreateNew(path_, file_, member.display_name)) return;
    }
  }
  ~PendingFile() {
    if (placed_) return;
    file_ = File();
    std::error_code error;
    std::filesystem::remove(path_, error);
  }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  File& file() { return file_; }

  // Closes the file and checks that it holds the whole member. Member files are working copies
  // of what the archive holds, so they are not forced to the disk one by one.
  void Finish() {
    file_.Close();
    CheckWrittenSize(path_, member_.entry.size, member_.display_name);
  }

  // Moves the finished file over the target.
  void PlaceAt(const std::filesystem::path& target) {
    RenameOver(path_, target, member_.display_name);
    placed_ = true;
  }

 private:
  const PlannedMember& member_;
  std::filesystem::path path_;
  File file_;
  bool placed_ = false;
};

// Writes a member that had no file in the folder: its file is created only if nothing stands
// under its name (so no link is ever followed). Returns false when something took the name since
// the folder was looked at: a file written for another member is a fault naming both. `written`
// names the file once it is created.
bool WriteNewMember(File& archive, const PlannedMember& member, MemberWriter& writer,
                    CreatedFiles& created, std::filesystem::path& written) {
  File out;
  if (!File::CreateNew(member.target, out, member.display_name)) {
    if (const PlannedMember* other = created.Holder(member.target))
      throw Fault(ExtractMemberOperation, member.display_name,
                  "файловая система считает это имя тем же, что у элемента «" +
                      other->display_name + "»: оба легли бы в один файл");
    return false;
  }
  created.Add(out, member.index);
  written = member.target;
  writer.Write(archive, member.entry, member.display_name, out);
  out.Close();
  CheckWrittenSize(member.target, member.entry.size, member.display_name);
  return true;
}

// Writes one member. `written` gets the path of the file that holds what this run wrote for
// the member (created or replaced), as soon as there is one, even if the member then fails.
void ExtractMember(File& archive, const std::filesystem::path& folder, const PlannedMember& member,
                   ExistingFiles existing, MemberWriter& writer, CreatedFiles& created,
                   std::filesystem::path& written) {
  if (!member.exists && WriteNewMember(archive, member, writer, created, written)) return;
  if (existing == ExistingFiles::Refuse)
    throw Fault(ExtractMemberOperation, member.display_name, AlreadyThere(member.target));
  PendingFile pending(folder, member);
  writer.Write(archive, member.entry, member.display_name, pending.file());
  pending.Finish();
  // The new bytes take the place of the file found under the member's name, which then takes
  // the name as stored: at every moment one file stands for the member.
  pending.PlaceAt(member.replaced);
  written = member.replaced;
  if (member.replaced != member.target) {
    RenameOver(member.replaced, member.target, member.display_name);
    written = member.target;
  }
}

// Below this many members one thread does all the work.
constexpr std::size_t MembersForThreads = 64;
// Members go to the workers in groups of about this many bytes, and at most this many for each
// thread wait to be settled: they hold no memory while they do.
constexpr std::size_t GroupBytes = 256 << 10;
constexpr std::size_t InFlightMembersPerThread = 256;

}  // namespace

void ExtractArchive(const std::filesystem::path& archive, const std::filesystem::path& folder,
                    unsigned threads, ExistingFiles existing) {
  const std::vector<PlannedMember> plan = PlanMembers(archive, folder, existing);
  CreatedFiles created(plan);
  if (threads == 0) threads = plan.size() < MembersForThreads ? 1 : DefaultThreads();
  threads =
      static_cast<unsigned>(std::min<std::size_t>(threads, std::max<std::size_t>(plan.size(), 1)));

  // Each worker reads the archive through a handle of its own and writes the members it is
  // given. The first member in index order that fails is the one reported; once a member has
  // failed, no member after it is begun.
  std::vector<File> inputs;
  for (unsigned i = 0; i < threads; ++i) inputs.push_back(File::OpenRead(archive));
  std::vector<std::optional<MemberWriter>> writers(threads);
  std::vector<std::filesystem::path> written(plan.size());  // a slot per member, its worker's
  std::size_t next = 0;
  auto take = [&](std::size_t& k) -> std::optional<ItemLoad> {
    if (next == plan.size()) return std::nullopt;
    k = next++;
    return ItemLoad{.bytes = 0, .work = plan[k].entry.size};
  };
  auto write = [&](std::size_t& k, unsigned worker) {
    if (!writers[worker]) writers[worker].emplace();
    ExtractMember(inputs[worker], folder, plan[k], existing, *writers[worker], created, written[k]);
  };
  auto done = [](std::size_t&) { return true; };  // a member written needs nothing more
  try {
    const PipelineLimits limits = {.items = InFlightMembersPerThread * threads,
                                   .group_bytes = GroupBytes};
    RunOrderedPipeline<std::size_t>(threads, limits, take, write, done);
  } catch (...) {
    // A failed unpack leaves nothing of its own: every worker has stopped, so each member file
    // this run created or replaced is closed and goes. Files it did not get to stay as they were.
    for (const auto& file : written) {
      std::error_code ignored;
      if (!file.empty()) std::filesystem::remove(file, ignored);
    }
    throw;
  }
}

}  // namespace lodrepack
