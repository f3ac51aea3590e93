// lodrepack-bench: what a run costs against the zlib work it cannot avoid.
//
// For each generated archive, in one process:
//   floor     zlib compress of every member, in memory, one core; and, stricter, of only the
//             members the run compresses
//   unpack    extract.dll's work (ExtractArchive) against inflating every member in memory
//   stages    analysis, packing and index (with the read-back check), boxes answered, with one
//             thread and with one per core, against the compress floor
//   test      TestStreams, every stream of the archive tested, with one thread and with one per
//             core, against the inflate floor (a second, smaller table)
// and the peak memory the stages take beyond what the process held before them. Times are the
// best of five tries; peak memory the highest.
//
//   lodrepack-bench [PROFILE...]     profiles: large many-small few-big (all by default)
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "archive/archive_check.h"
#include "archive/member_names.h"
#include "archive/stream_check.h"
#include "base/process.h"
#include "base/worker_pool.h"
#include "run/analysis_stage.h"
#include "run/dialogue.h"
#include "run/repack_run.h"
#include "testkit/demo_archive.h"
#include "testkit/test_folder.h"
#include "unpacker/extract.h"

namespace lodrepack {
namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Peak memory of the process since the last reset, from the kernel's own count.
void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }
double MemoryMiB(const char* field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field, 0) == 0) return std::stod(line.substr(line.find(':') + 1)) / 1024;
  return 0;
}

// Answers every box and starts the real unpacker; the stages' time and memory count from the
// moment it has ended, so that they are the stages' alone.
class BenchDialogue : public Dialogue {
 public:
  explicit BenchDialogue(std::filesystem::path archive) : archive_(std::move(archive)) {}
  Clock::time_point stages_start;
  double baseline_mib = 0;
  Progress last_progress;

  Answer AskYesNo(const std::string&, const std::string&) override { return Answer::Yes; }
  void Tell(const std::string&, const std::string& title) override {
    if (std::getenv("LODREPACK_BENCH_TRACE") != nullptr && title != "1 Этап" && title != "2 Этап")
      std::fprintf(stderr, "%s at %.3f s\n", title.c_str(), Seconds(stages_start));
  }
  void Warn(const std::string& text, const std::string&) override {
    std::cerr << "lodrepack-bench: " << text << "\n";
    std::exit(1);
  }
  std::filesystem::path ChooseArchive(const std::string&) override { return archive_; }
  // Kept as a front end keeps it, so that the figures carry the calls' cost.
  void ShowProgress(const Progress& progress) override { last_progress = progress; }
  std::unique_ptr<ChildProcess> LaunchMinimized(const Launch& launch) override {
    struct Timed : ChildProcess {
      std::unique_ptr<ChildProcess> unpacker;
      BenchDialogue* dialogue;
      ProcessExit Wait() override {
        ProcessExit exit = unpacker->Wait();
        ResetPeakMemory();
        dialogue->baseline_mib = MemoryMiB("VmRSS");
        dialogue->stages_start = Clock::now();
        return exit;
      }
      bool WaitFor(std::chrono::milliseconds timeout) override {
        return unpacker->WaitFor(timeout);
      }
      void Kill() override { unpacker->Kill(); }
    };
    auto timed = std::make_unique<Timed>();
    timed->unpacker = StartProcess(launch, ConsoleWindow::Shared);
    timed->dialogue = this;
    return timed;
  }

 private:
  std::filesystem::path archive_;
};

struct StageFigures {
  double seconds = 0;
  double peak_mib = 0;
};

// The stages run in a fresh process of this program, so that their peak memory is their own
// and not hidden by pages the generator left behind.
StageFigures RunStages(const std::string& archive_bytes, unsigned threads, const char* self) {
  testing::TestFolder folder;
  folder.Write("bench.lod", archive_bytes);
  const std::string command = std::string(self) + " --stages \"" + (folder / "bench.lod").string() +
                              "\" " + std::to_string(threads);
  StageFigures figures;
  std::FILE* child = popen(command.c_str(), "r");
  if (child == nullptr || std::fscanf(child, "%lf %lf", &figures.seconds, &figures.peak_mib) != 2 ||
      pclose(child) != 0) {
    std::cerr << "lodrepack-bench: the stages failed\n";
    std::exit(1);
  }
  return figures;
}

// In the child: one run, then its time and peak memory on stdout.
int StagesOnly(const std::filesystem::path& archive, unsigned threads) {
  BenchDialogue dialogue(archive);
  RunOptions options;
  options.threads = threads;
  if (RepackRun(dialogue, options) != RunOutcome::Finished) return 1;
  const double seconds = Seconds(dialogue.stages_start);
  std::printf("%f %f\n", seconds, MemoryMiB("VmHWM") - dialogue.baseline_mib);
  return 0;
}

// Each figure is the best of this many tries, so that a moment of load on the machine does not
// count against one side of a ratio.
constexpr int Tries = 5;

// Returns the profile's row of the second table, the test of the archive's streams.
std::string Bench(const std::string& profile_name, const char* self) {
  const demo::Profile profile = demo::FindProfile(profile_name);
  const testing::ArchiveTable table = demo::MakeArchive(profile);
  const std::string archive = testing::BuildArchive(table);
  std::size_t largest = 0, total = 0;
  for (const auto& member : table.members) {
    largest = std::max(largest, member.content.size());
    total += member.content.size();
  }
  std::vector<std::string> streams;
  for (const auto& member : table.members)
    streams.push_back(member.compressed ? testing::Compress(member.content) : member.content);
  std::vector<std::uint8_t> out;

  // The compress floor: zlib compress of every member, in memory, one core; and the stricter
  // floor of only those members the run compresses (the others it carries over as they are).
  auto compress_floor = [&](bool packed_only) {
    auto start = Clock::now();
    for (const auto& member : table.members) {
      if (packed_only && !IsPacked(LowerName(member.name))) continue;
      uLongf length = compressBound(static_cast<uLong>(member.content.size()));
      out.resize(length);
      compress(out.data(), &length, reinterpret_cast<const Bytef*>(member.content.data()),
               static_cast<uLong>(member.content.size()));
    }
    return Seconds(start);
  };
  // The inflate floor: the compressed members inflated in memory, the stored ones copied.
  auto inflate_floor = [&] {
    auto start = Clock::now();
    for (std::size_t i = 0; i < table.members.size(); ++i) {
      const auto& member = table.members[i];
      out.resize(member.content.size());
      if (member.compressed) {
        uLongf length = static_cast<uLongf>(out.size());
        uncompress(out.data(), &length, reinterpret_cast<const Bytef*>(streams[i].data()),
                   static_cast<uLong>(streams[i].size()));
      } else {
        std::copy(streams[i].begin(), streams[i].end(), out.begin());
      }
    }
    return Seconds(start);
  };
  // The test of every stream, from a file just written (so in the page cache, as an archive
  // tested twice would be), its index read beforehand.
  testing::TestFolder test_folder;
  test_folder.Write("bench.lod", archive);
  File test_file = File::OpenRead(test_folder / "bench.lod");
  const ArchiveIndex test_index = ReadArchiveIndex(test_file, {.names = true, .data = true});
  auto test_streams = [&](unsigned threads) {
    auto start = Clock::now();
    if (TestStreams(test_file, test_index, threads, {}) != 0) {
      std::cerr << "lodrepack-bench: the test found bad streams in " << profile_name << "\n";
      std::exit(1);
    }
    return Seconds(start);
  };
  auto unpack = [&] {
    testing::TestFolder folder;
    folder.Write("bench.lod", archive);
    auto start = Clock::now();
    ExtractArchive(folder / "bench.lod", folder.path());
    return Seconds(start);
  };

  // Each try measures every figure once, in turn, so that a slower moment of the machine falls
  // on both sides of a ratio alike.
  const unsigned cores = DefaultThreads();
  double compress_best = 1e9, packed_best = 1e9, inflate_best = 1e9, unpack_best = 1e9;
  double test_one_best = 1e9, test_all_best = 1e9;
  StageFigures one{1e9, 0}, all{1e9, 0};
  for (int t = 0; t < Tries; ++t) {
    compress_best = std::min(compress_best, compress_floor(false));
    packed_best = std::min(packed_best, compress_floor(true));
    inflate_best = std::min(inflate_best, inflate_floor());
    unpack_best = std::min(unpack_best, unpack());
    test_one_best = std::min(test_one_best, test_streams(1));
    test_all_best = std::min(test_all_best, test_streams(cores));
    const StageFigures a = RunStages(archive, 1, self), b = RunStages(archive, cores, self);
    one = {std::min(one.seconds, a.seconds), std::max(one.peak_mib, a.peak_mib)};
    all = {std::min(all.seconds, b.seconds), std::max(all.peak_mib, b.peak_mib)};
  }
  const double largest_mib = static_cast<double>(largest) / (1 << 20);
  const double limit_one = largest_mib * 3 + 32;
  const double limit_all = largest_mib * (cores + 2) + 32;

  std::printf(
      "| %-10s | %6u | %6.1f | %5.2f s | %5.2f s | %5.2f s | %5.2f | %5.2f s | %5.2f | %5.2f | "
      "%5.2f s | %5.2f | %5.2f | %6.1f / %6.1f | %6.1f / %6.1f |\n",
      profile_name.c_str(), profile.members, static_cast<double>(total) / 1e6, compress_best,
      packed_best, inflate_best, unpack_best / inflate_best, one.seconds,
      one.seconds / compress_best, one.seconds / packed_best, all.seconds,
      all.seconds / compress_best, all.seconds / packed_best, one.peak_mib, limit_one, all.peak_mib,
      limit_all);
  std::fflush(stdout);

  char row[200];
  std::snprintf(row, sizeof row, "| %-10s | %5.3f s | %5.3f s | %5.2f | %5.3f s | %5.2f |\n",
                profile_name.c_str(), inflate_best, test_one_best, test_one_best / inflate_best,
                test_all_best, test_all_best / inflate_best);
  return row;
}

}  // namespace
}  // namespace lodrepack

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--stages")
    return lodrepack::StagesOnly(argv[2], static_cast<unsigned>(std::stoul(argv[3])));
  std::vector<std::string> profiles(argv + 1, argv + argc);
  if (profiles.empty()) profiles = {"large", "many-small", "few-big"};
  std::printf("cores: %u\n\n", lodrepack::DefaultThreads());
  std::printf(
      "| archive | members | MB | compress floor | packed-only floor | inflate floor | unpack × "
      "| stages 1 thread | × floor | × packed-only | stages all cores | × floor | × packed-only "
      "| peak MiB 1 thread / limit | peak MiB all / limit |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  std::vector<std::string> test_rows;
  for (const auto& profile : profiles) test_rows.push_back(lodrepack::Bench(profile, argv[0]));
  std::printf(
      "\n| archive | inflate floor | test 1 thread | × inflate floor | test all cores "
      "| × inflate floor |\n");
  std::printf("|---|---|---|---|---|---|\n");
  for (const auto& row : test_rows) std::printf("%s", row.c_str());
  return 0;
}
