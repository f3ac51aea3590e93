// lodrepack-bench: what a run costs against the zlib work it cannot avoid.
//
// For each generated archive, in one process:
//   floor     zlib compress of every member, in memory, one core; and, stricter, of only the
//             members the run compresses
//   unpack    extract.dll's work (ExtractArchive) against inflating every member in memory
//   stages    analysis, packing and index (with the read-back check), boxes answered, with one
//             thread and with one per core, against the compress floor
//   whole run the console program as a user starts it, `lodrepack-cli --yes --quiet`, from its
//             start to its end, the unpacker it starts included, in a fresh folder each try: with
//             every core, and bound to one (the program and its unpacker on the first core, as
//             `taskset -c 0` binds them; the console still starts a compressing thread per core
//             it counts). Against the one-core floor: every member inflated (or copied, if
//             stored) and compressed again in memory on one core, that is the inflate floor plus
//             the compress floor. With the peak resident size of each program of the run,
//             lodrepack-cli and extract.dll, read as each of its processes ends
//   phases    where a run's time goes with every core: its steps timed from the boxes and the
//             progress it shows (in the fastest of the stages' tries with every core), what the
//             console adds to them (its start and end, as `lodrepack-cli --version` takes them),
//             the unpacker started alone, as the run starts it (against its time in the run: the
//             wait for its end), and the file system's share done alone on one core: reading
//             every member file, deleting them all
//   test      TestStreams, every stream of the archive tested, with one thread and with one per
//             core, against the inflate floor (a table of its own)
// and the peak memory the stages take beyond what the process held before them, against the
// budget of 64 MiB that a run is to keep whatever its members' sizes. Times are the best of the tries (five; three for
// "huge"), the whole run's the best and the median; peak memory the highest.
//
//   lodrepack-bench [--tries N] [PROFILE...]
//
// Profiles: large many-small few-big, all three by default; and huge (one member of 600 MiB
// stored, one of 300 MiB compressed, a sound of 64 MiB compressed), only when named: it takes
// about 2 GB of memory to make, 2 GB of disk per try and several minutes.
#include <fcntl.h>
#include <sched.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive_check.h"
#include "archive/compression_policy.h"
#include "archive/member_names.h"
#include "archive/stream_check.h"
#include "base/file.h"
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

// When a run's steps end, in seconds from the start of RepackRun, as the boxes and the progress
// it shows tell them.
struct Phases {
  double launched = 0;  // the unpacker started: the survey, the question, the files set aside
  double unpacked = 0;  // the unpacker ended, as the run learnt
  double analysed = 0;  // the first "3 Этап": the analysis done
  double packed = 0;    // the second "3 Этап": every member packed into the new archive
  double checking = 0;  // the read-back started: the index written
  double checked = 0;   // the read-back's last progress
  double ended = 0;     // "Конец": the new archive in place and the run's changes settled
  double progress_calls = 0;
};

// Answers every box and starts the real unpacker; the stages' time and memory count from the
// moment it has ended, so that they are the stages' alone.
class BenchDialogue : public Dialogue {
 public:
  explicit BenchDialogue(std::filesystem::path archive) : archive_(std::move(archive)) {}
  Clock::time_point run_start = Clock::now();
  Clock::time_point stages_start;
  double baseline_mib = 0;
  Progress last_progress;
  Phases phases;

  Answer AskYesNo(const std::string&, const std::string&) override { return Answer::Yes; }
  void Tell(const std::string&, const std::string& title) override {
    if (std::getenv("LODREPACK_BENCH_TRACE") != nullptr && title != "1 Этап" && title != "2 Этап")
      std::fprintf(stderr, "%s at %.3f s\n", title.c_str(), Seconds(stages_start));
    if (title == "3 Этап") (phases.analysed == 0 ? phases.analysed : phases.packed) = Since();
    if (title == "Конец") phases.ended = Since();
  }
  void Warn(const std::string& text, const std::string&) override {
    std::cerr << "lodrepack-bench: " << text << "\n";
    std::exit(1);
  }
  std::filesystem::path ChooseArchive(const std::string&) override { return archive_; }
  // Kept as a front end keeps it, so that the figures carry the calls' cost.
  void ShowProgress(const Progress& progress) override {
    last_progress = progress;
    ++phases.progress_calls;
    if (progress.step != RunStep::Checking) return;
    if (phases.checking == 0) phases.checking = Since();
    phases.checked = Since();
  }
  std::unique_ptr<ChildProcess> LaunchMinimized(const Launch& launch) override {
    struct Timed : ChildProcess {
      std::unique_ptr<ChildProcess> unpacker;
      BenchDialogue* dialogue;
      ProcessExit Wait() override {
        ProcessExit exit = unpacker->Wait();
        ResetPeakMemory();
        dialogue->baseline_mib = MemoryMiB("VmRSS");
        dialogue->stages_start = Clock::now();
        dialogue->phases.unpacked = dialogue->Since();
        return exit;
      }
      bool WaitFor(std::chrono::milliseconds timeout) override {
        return unpacker->WaitFor(timeout);
      }
      void Kill() override { unpacker->Kill(); }
    };
    phases.launched = Since();
    auto timed = std::make_unique<Timed>();
    timed->unpacker = StartProcess(launch, ConsoleWindow::Shared);
    timed->dialogue = this;
    return timed;
  }

 private:
  double Since() const { return Seconds(run_start); }

  std::filesystem::path archive_;
};

struct StageFigures {
  double seconds = 0;
  double peak_mib = 0;
  Phases phases;
};

// The stages run in a fresh process of this program, so that their peak memory is their own
// and not hidden by pages the generator left behind.
StageFigures RunStages(const std::string& archive_bytes, unsigned threads, const char* self) {
  testing::TestFolder folder;
  folder.Write("bench.lod", archive_bytes);
  const std::string command = std::string(self) + " --stages \"" + (folder / "bench.lod").string() +
                              "\" " + std::to_string(threads);
  StageFigures figures;
  Phases& p = figures.phases;
  std::FILE* child = popen(command.c_str(), "r");
  if (child == nullptr ||
      std::fscanf(child, "%lf %lf %lf %lf %lf %lf %lf %lf %lf %lf", &figures.seconds,
                  &figures.peak_mib, &p.launched, &p.unpacked, &p.analysed, &p.packed, &p.checking,
                  &p.checked, &p.ended, &p.progress_calls) != 10 ||
      pclose(child) != 0) {
    std::cerr << "lodrepack-bench: the stages failed\n";
    std::exit(1);
  }
  return figures;
}

// In the child: one run, then its time, its peak memory and when its steps ended on stdout.
int StagesOnly(const std::filesystem::path& archive, unsigned threads) {
  BenchDialogue dialogue(archive);
  RunOptions options;
  options.threads = threads;
  if (RepackRun(dialogue, options) != RunOutcome::Finished) return 1;
  const double seconds = Seconds(dialogue.stages_start);
  const Phases& p = dialogue.phases;
  std::printf("%f %f %f %f %f %f %f %f %f %f\n", seconds,
              MemoryMiB("VmHWM") - dialogue.baseline_mib, p.launched, p.unpacked, p.analysed,
              p.packed, p.checking, p.checked, p.ended, p.progress_calls);
  return 0;
}

// The peak resident size of the process that the thread `tid` belongs to, in MiB, and that
// process's ID; read from the kernel's count while the process still has its memory.
std::pair<pid_t, double> PeakOf(pid_t tid) {
  std::ifstream status("/proc/" + std::to_string(tid) + "/status");
  pid_t process = 0;
  double mib = 0;
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Tgid:", 0) == 0) process = static_cast<pid_t>(std::stol(line.substr(5)));
    if (line.rfind("VmHWM:", 0) == 0) mib = std::stod(line.substr(6)) / 1024;
  }
  return {process, mib};
}

struct ProgramRun {
  double seconds = 0;
  double program_mib = 0;   // the program started
  double children_mib = 0;  // the highest of the programs it started (the unpacker)
};

[[noreturn]] void Fail(const std::string& what, std::FILE* errors = nullptr) {
  std::cerr << "lodrepack-bench: " << what << "\n";
  if (errors != nullptr) {
    std::rewind(errors);
    for (int c; (c = std::fgetc(errors)) != EOF;) std::cerr.put(static_cast<char>(c));
  }
  std::exit(1);
}

// Runs a program of ours in `folder` to its end and times it, from the moment it is let go (so
// that forking this large process is not counted) to its end. Traced only where it matters:
// each of its processes, the program and those it starts, stops as it ends while its memory is
// still there, and its peak resident size is read then. The figure wait4 gives would not do: a
// process forked from this one counts the pages it shared with it before its exec, and a
// parent's figure takes in its children's. `one_core` binds the program to the first core this
// process may use, and its unpacker with it. What it writes goes nowhere, its errors to a file
// shown if it fails.
ProgramRun RunProgram(const std::filesystem::path& program, std::vector<std::string> arguments,
                      const std::filesystem::path& folder, bool one_core) {
  cpu_set_t first_core;
  CPU_ZERO(&first_core);
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) Fail("cannot read the cores allowed");
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &first_core);
      break;
    }
  arguments.insert(arguments.begin(), program.string());
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::FILE* errors = std::tmpfile();
  if (errors == nullptr) Fail("cannot make a file for the program's errors");
  std::fflush(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    const int nothing = open("/dev/null", O_RDWR);
    if (chdir(folder.c_str()) != 0 || nothing < 0 || dup2(nothing, 0) < 0 || dup2(nothing, 1) < 0 ||
        dup2(fileno(errors), 2) < 0)
      _exit(126);
    if (one_core && sched_setaffinity(0, sizeof first_core, &first_core) != 0) _exit(126);
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(126);
    raise(SIGSTOP);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status))
    Fail("cannot start " + program.string());
  const long options = PTRACE_O_EXITKILL | PTRACE_O_TRACEEXIT | PTRACE_O_TRACECLONE |
                       PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK | PTRACE_O_TRACEEXEC;
  if (ptrace(PTRACE_SETOPTIONS, pid, nullptr, options) != 0)
    Fail("cannot trace " + program.string());

  ProgramRun run;
  const auto start = Clock::now();
  ptrace(PTRACE_CONT, pid, nullptr, nullptr);
  for (;;) {
    const pid_t stopped = waitpid(-1, &status, __WALL);
    if (stopped < 0) {
      if (errno == EINTR) continue;
      Fail("lost the program's processes");
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      if (stopped != pid) continue;
      run.seconds = Seconds(start);
      break;
    }
    // An end, a start of a thread or a process or an exec is let go on; a new process's first
    // stop too; a signal is handed on.
    long signal = 0;
    if (status >> 16 == PTRACE_EVENT_EXIT) {
      const auto [process, mib] = PeakOf(stopped);
      double& peak = process == pid ? run.program_mib : run.children_mib;
      peak = std::max(peak, mib);
    } else if (status >> 16 == 0 && WSTOPSIG(status) != SIGSTOP && WSTOPSIG(status) != SIGTRAP) {
      signal = WSTOPSIG(status);
    }
    ptrace(PTRACE_CONT, stopped, nullptr, signal);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    Fail(program.filename().string() + " failed (status " + std::to_string(status) + "):", errors);
  std::fclose(errors);
  return run;
}

// Best and median of a figure's tries.
struct Spread {
  std::vector<double> tries;
  double Best() const { return *std::min_element(tries.begin(), tries.end()); }
  double Median() const {
    std::vector<double> sorted = tries;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    return n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  }
};

// The console's whole run on the archive, in a fresh folder.
ProgramRun WholeRun(const std::string& archive_bytes, bool one_core) {
  testing::TestFolder folder;
  folder.Write("bench.lod", archive_bytes);
  const ProgramRun run = RunProgram(OwnFolder() / "lodrepack-cli",
                                    {"--yes", "--quiet", "bench.lod"}, folder.path(), one_core);
  if (!folder.Has("lod.lod")) Fail("the console's run made no lod.lod");
  return run;
}

// Each figure is the best of this many tries, so that a moment of load on the machine does not
// count against one side of a ratio; "huge" takes minutes a try.
int TriesFor(const std::string& profile, int asked) {
  if (asked > 0) return asked;
  return profile == "huge" ? 3 : 5;
}

// The memory a run is to keep, whatever its members' sizes.
constexpr double BudgetMiB = 64;

// The rows a profile adds to the tables after the first.
struct LaterRows {
  std::string whole;
  std::string phases;
  std::string test;
};

// Prints the profile's row of the first table and returns its rows of the others.
LaterRows Bench(const std::string& profile_name, int tries, const char* self) {
  const demo::Profile profile = demo::FindProfile(profile_name);
  const testing::ArchiveTable table = demo::MakeArchive(profile);
  const std::string archive = testing::BuildArchive(table);
  std::size_t total = 0;
  for (const auto& member : table.members) total += member.content.size();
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
  // The unpacker's work; then, in the folder it filled, reading every member file whole and
  // deleting them all, in index order, as the packing does beside its compressing.
  struct UnpackFigures {
    double unpack = 0, read = 0, remove = 0;
  };
  auto unpack = [&] {
    testing::TestFolder folder;
    folder.Write("bench.lod", archive);
    UnpackFigures figures;
    auto start = Clock::now();
    ExtractArchive(folder / "bench.lod", folder.path());
    figures.unpack = Seconds(start);
    start = Clock::now();
    for (const auto& member : table.members)
      ReadExactFile(folder / member.name, member.content.size());
    figures.read = Seconds(start);
    start = Clock::now();
    for (const auto& member : table.members) std::filesystem::remove(folder / member.name);
    figures.remove = Seconds(start);
    return figures;
  };

  // Each try measures every figure once, in turn, so that a slower moment of the machine falls
  // on both sides of a ratio alike.
  const unsigned cores = DefaultThreads();
  double compress_best = 1e9, packed_best = 1e9, inflate_best = 1e9, unpack_best = 1e9;
  double read_best = 1e9, remove_best = 1e9;
  double test_one_best = 1e9, test_all_best = 1e9;
  StageFigures one{1e9, 0, {}}, all{1e9, 0, {}};
  Spread whole_all, whole_one;
  ProgramRun whole_peak;
  double start_end_best = 1e9, extract_best = 1e9;
  for (int t = 0; t < tries; ++t) {
    compress_best = std::min(compress_best, compress_floor(false));
    packed_best = std::min(packed_best, compress_floor(true));
    inflate_best = std::min(inflate_best, inflate_floor());
    const UnpackFigures unpacked = unpack();
    unpack_best = std::min(unpack_best, unpacked.unpack);
    read_best = std::min(read_best, unpacked.read);
    remove_best = std::min(remove_best, unpacked.remove);
    test_one_best = std::min(test_one_best, test_streams(1));
    test_all_best = std::min(test_all_best, test_streams(cores));
    const StageFigures a = RunStages(archive, 1, self), b = RunStages(archive, cores, self);
    one = {std::min(one.seconds, a.seconds), std::max(one.peak_mib, a.peak_mib), {}};
    if (b.seconds < all.seconds) all.phases = b.phases;
    all = {std::min(all.seconds, b.seconds), std::max(all.peak_mib, b.peak_mib), all.phases};
    for (const bool one_core : {false, true}) {
      const ProgramRun run = WholeRun(archive, one_core);
      (one_core ? whole_one : whole_all).tries.push_back(run.seconds);
      whole_peak.program_mib = std::max(whole_peak.program_mib, run.program_mib);
      whole_peak.children_mib = std::max(whole_peak.children_mib, run.children_mib);
    }
    {
      testing::TestFolder folder;
      folder.Write("bench.lod", archive);
      extract_best = std::min(extract_best, RunProgram(OwnFolder() / UnpackerName,
                                                       {"-x", "bench.lod"}, folder.path(), false)
                                                .seconds);
    }
    start_end_best = std::min(start_end_best, RunProgram(OwnFolder() / "lodrepack-cli",
                                                         {"--version"}, test_folder.path(), false)
                                                  .seconds);
  }
  const double limit_one = BudgetMiB;
  const double limit_all = BudgetMiB;

  std::printf(
      "| %-10s | %6u | %6.1f | %5.2f s | %5.2f s | %5.2f s | %5.2f | %5.2f s | %5.2f | %5.2f | "
      "%5.2f s | %5.2f | %5.2f | %6.1f / %6.1f | %6.1f / %6.1f |\n",
      profile_name.c_str(), profile.members, static_cast<double>(total) / 1e6, compress_best,
      packed_best, inflate_best, unpack_best / inflate_best, one.seconds,
      one.seconds / compress_best, one.seconds / packed_best, all.seconds,
      all.seconds / compress_best, all.seconds / packed_best, one.peak_mib, limit_one, all.peak_mib,
      limit_all);
  std::fflush(stdout);

  LaterRows rows;
  char row[400];
  std::snprintf(row, sizeof row, "| %-10s | %5.3f s | %5.3f s | %5.2f | %5.3f s | %5.2f |\n",
                profile_name.c_str(), inflate_best, test_one_best, test_one_best / inflate_best,
                test_all_best, test_all_best / inflate_best);
  rows.test = row;

  const double floor = inflate_best + compress_best;
  std::snprintf(row, sizeof row,
                "| %-10s | %5.2f s | %5.2f s | %5.2f s | %5.2f | %5.2f s | %5.2f s | %5.2f | "
                "%6.1f | %6.1f | %4.0f |\n",
                profile_name.c_str(), floor, whole_all.Best(), whole_all.Median(),
                whole_all.Median() / floor, whole_one.Best(), whole_one.Median(),
                whole_one.Median() / floor, whole_peak.program_mib, whole_peak.children_mib,
                BudgetMiB);
  rows.whole = row;

  // The steps of the fastest in-process run with every core, and what the console's run takes
  // beside them: the program's start and end, as `lodrepack-cli --version` takes them.
  const Phases& p = all.phases;
  std::snprintf(row, sizeof row,
                "| %-10s | %5.2f s | %5.2f s | %5.2f s | %5.3f | %5.3f | %5.3f | %5.3f | %5.3f | "
                "%5.3f | %5.3f | %5.3f | %5.3f | %5.0f | %5.3f | %5.3f |\n",
                profile_name.c_str(), floor / 2, whole_all.Median(), p.ended, start_end_best,
                p.launched, p.unpacked - p.launched, extract_best, p.analysed - p.unpacked,
                p.packed - p.analysed, p.checking - p.packed, p.checked - p.checking,
                p.ended - p.checked, p.progress_calls, read_best, remove_best);
  rows.phases = row;
  return rows;
}

}  // namespace
}  // namespace lodrepack

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--stages")
    return lodrepack::StagesOnly(argv[2], static_cast<unsigned>(std::stoul(argv[3])));
  int tries = 0;
  std::vector<std::string> profiles;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--tries" && i + 1 < argc && std::atoi(argv[i + 1]) > 0) {
      tries = std::atoi(argv[++i]);
    } else if (argument.starts_with("-")) {
      std::cerr << "usage: lodrepack-bench [--tries N] [large|many-small|few-big|huge...]\n";
      return 2;
    } else {
      profiles.push_back(argument);
    }
  }
  if (profiles.empty()) profiles = {"large", "many-small", "few-big"};
  std::printf("cores: %u\n\n", lodrepack::DefaultThreads());
  std::printf(
      "| archive | members | MB | compress floor | packed-only floor | inflate floor | unpack × "
      "| stages 1 thread | × floor | × packed-only | stages all cores | × floor | × packed-only "
      "| peak MiB 1 thread / limit | peak MiB all / limit |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  std::vector<lodrepack::LaterRows> rows;
  for (const auto& profile : profiles)
    rows.push_back(lodrepack::Bench(profile, lodrepack::TriesFor(profile, tries), argv[0]));
  std::printf(
      "\n| archive | floor: inflate + compress, 1 core | whole run all cores, best | median "
      "| × floor | whole run 1 core, best | median | × floor | peak MiB lodrepack-cli "
      "| peak MiB extract.dll | budget MiB |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (const auto& row : rows) std::printf("%s", row.whole.c_str());
  std::printf(
      "\n| archive | 0.5 × floor | whole run, median | run in process | program start and end "
      "| survey to unpacker | unpacker | extract.dll alone | analysis | packing | index "
      "| read-back | placing, settling | progress calls | reading files alone | deleting alone "
      "|\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (const auto& row : rows) std::printf("%s", row.phases.c_str());
  std::printf(
      "\n| archive | inflate floor | test 1 thread | × inflate floor | test all cores "
      "| × inflate floor |\n");
  std::printf("|---|---|---|---|---|---|\n");
  for (const auto& row : rows) std::printf("%s", row.test.c_str());
  return 0;
}
