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
//   direct    the console's run with --direct, every member taken from the archive itself, with
//             every core, against the same one-core floor and beside the whole run's median
//   phases    where a run's time goes with every core: its steps timed from the boxes and the
//             progress it shows (in the fastest of the stages' tries with every core), what the
//             console adds to them (its start and end, as `lodrepack-cli --version` takes them),
//             the unpacker started alone, as the run starts it (against its time in the run: the
//             wait for its end), and the file system's share done alone on one core: reading
//             every member file, deleting them all
//   test      TestStreams, every stream of the archive tested, with one thread and with one per
//             core, against the inflate floor (a table of its own)
//   compare   `lodrepack-cli --compare --quiet` of the archive and one of the same members each
//             held in the other form (stored or compressed), so that every member is inflated and
//             compared, against the compress floor (a table of its own)
//   extract   the console's --extract (ExtractRun) into a fresh folder, against a plain loop that
//             writes the same files on one core: each member's stream, held in memory, inflated
//             (or copied, if stored) and written to a new file (a table of its own)
//   edit      the console's edit of the archive (its first member replaced by a file, its second
//             renamed, its last left out) into a new archive, against its --direct run: an edit
//             rebuilds the archive as --direct does, and is to cost no more (a table of its own)
// and the peak memory the stages take beyond what the process held before them, against the
// budget of 64 MiB that a run is to keep whatever its members' sizes. Times are the best of the
// tries (five; three for "huge"), the whole run's the best and the median; peak memory the highest.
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

#include "archive/archive_reader.h"
#include "archive/compression_policy.h"
#include "archive/member_names.h"
#include "archive/stream_check.h"
#include "base/file.h"
#include "base/process.h"
#include "base/worker_pool.h"
#include "run/analysis_stage.h"
#include "run/dialogue.h"
#include "run/extract_run.h"
#include "run/repack_run.h"
#include "testkit/demo_archive.h"
#include "testkit/repacked_archive.h"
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
// The first core this process may use, alone.
cpu_set_t FirstCore() {
  cpu_set_t first_core;
  CPU_ZERO(&first_core);
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) Fail("cannot read the cores allowed");
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &first_core);
      break;
    }
  return first_core;
}

// Starts the program traced, stopped before its exec, in `folder`; its output goes nowhere, its
// errors to `errors`.
pid_t StartTraced(const std::filesystem::path& program, std::vector<std::string> arguments,
                  const std::filesystem::path& folder, bool one_core, std::FILE* errors) {
  const cpu_set_t first_core = FirstCore();
  arguments.insert(arguments.begin(), program.string());
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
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
  return pid;
}

// Lets the traced program go and follows its processes to its end: its time from now, each
// process's peak resident size as it ends; returns the program's wait status.
int FollowToEnd(pid_t pid, ProgramRun& run) {
  int status = 0;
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
      return status;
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
}

ProgramRun RunProgram(const std::filesystem::path& program, std::vector<std::string> arguments,
                      const std::filesystem::path& folder, bool one_core) {
  std::FILE* errors = std::tmpfile();
  if (errors == nullptr) Fail("cannot make a file for the program's errors");
  const pid_t pid = StartTraced(program, std::move(arguments), folder, one_core, errors);
  ProgramRun run;
  const int status = FollowToEnd(pid, run);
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

// The console's whole run on the archive, in a fresh folder. With `table`, the new archive is
// checked entry by entry against the members, each packed one's stream exactly compress's.
ProgramRun WholeRun(const std::string& archive_bytes, bool one_core,
                    const testing::ArchiveTable* table = nullptr, bool direct = false) {
  testing::TestFolder folder;
  folder.Write("bench.lod", archive_bytes);
  std::vector<std::string> arguments = {"--yes", "--quiet", "bench.lod"};
  if (direct) arguments.insert(arguments.begin(), "--direct");
  const ProgramRun run =
      RunProgram(OwnFolder() / "lodrepack-cli", arguments, folder.path(), one_core);
  if (!folder.Has("lod.lod")) Fail("the console's run made no lod.lod");
  if (table != nullptr) {
    const std::vector<std::string> problems =
        testing::RepackedArchiveProblems(folder.Read("lod.lod"), *table);
    if (!problems.empty()) Fail("the console's lod.lod is not as it must be: " + problems.front());
  }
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
  std::string direct;
  std::string phases;
  std::string test;
  std::string compare;
  std::string extract;
  std::string edit;
};

// A profile's archive, with its members' streams as the source holds them.
struct BenchArchive {
  std::string name;
  demo::Profile profile;
  testing::ArchiveTable table;
  std::string bytes;
  std::vector<std::string> streams;
  std::size_t total = 0;  // the members' bytes

  explicit BenchArchive(const std::string& profile_name)
      : name(profile_name),
        profile(demo::FindProfile(profile_name)),
        table(demo::MakeArchive(profile)),
        bytes(testing::BuildArchive(table)) {
    for (const auto& member : table.members) {
      total += member.content.size();
      streams.push_back(member.compressed ? testing::Compress(member.content) : member.content);
    }
  }
};

// The compress floor: zlib compress of every member, in memory, one core; and the stricter
// floor of only those members the run compresses (the others it carries over as they are).
double CompressFloor(const BenchArchive& archive, bool packed_only,
                     std::vector<std::uint8_t>& out) {
  auto start = Clock::now();
  for (const auto& member : archive.table.members) {
    if (packed_only && !IsPacked(LowerName(member.name))) continue;
    uLongf length = compressBound(static_cast<uLong>(member.content.size()));
    out.resize(length);
    compress(out.data(), &length, reinterpret_cast<const Bytef*>(member.content.data()),
             static_cast<uLong>(member.content.size()));
  }
  return Seconds(start);
}

// The inflate floor: the compressed members inflated in memory, the stored ones copied.
double InflateFloor(const BenchArchive& archive, std::vector<std::uint8_t>& out) {
  auto start = Clock::now();
  for (std::size_t i = 0; i < archive.table.members.size(); ++i) {
    const auto& member = archive.table.members[i];
    const std::string& stream = archive.streams[i];
    out.resize(member.content.size());
    if (member.compressed) {
      uLongf length = static_cast<uLongf>(out.size());
      uncompress(out.data(), &length, reinterpret_cast<const Bytef*>(stream.data()),
                 static_cast<uLong>(stream.size()));
    } else {
      std::copy(stream.begin(), stream.end(), out.begin());
    }
  }
  return Seconds(start);
}

// The unpacker's work; then, in the folder it filled, reading every member file whole and
// deleting them all, in index order, as the packing does beside its compressing.
struct UnpackFigures {
  double unpack = 0, read = 0, remove = 0;
};

UnpackFigures UnpackAlone(const BenchArchive& archive) {
  testing::TestFolder folder;
  folder.Write("bench.lod", archive.bytes);
  UnpackFigures figures;
  auto start = Clock::now();
  ExtractArchive(folder / "bench.lod", folder.path());
  figures.unpack = Seconds(start);
  start = Clock::now();
  for (const auto& member : archive.table.members)
    ReadExactFile(folder / member.name, member.content.size());
  figures.read = Seconds(start);
  start = Clock::now();
  for (const auto& member : archive.table.members) std::filesystem::remove(folder / member.name);
  figures.remove = Seconds(start);
  return figures;
}

// The test of every stream, from a file just written (so in the page cache, as an archive tested
// twice would be), its index read beforehand.
class StreamTest {
 public:
  explicit StreamTest(const BenchArchive& archive) : name_(archive.name) {
    folder_.Write("bench.lod", archive.bytes);
    file_ = File::OpenRead(folder_ / "bench.lod");
    index_ = ReadArchiveIndex(file_, {.names = true, .data = true});
  }
  double Time(unsigned threads) {
    auto start = Clock::now();
    if (TestStreams(file_, index_, threads, {}) != 0)
      Fail("the test found bad streams in " + name_);
    return Seconds(start);
  }
  const std::filesystem::path& folder() const { return folder_.path(); }

 private:
  std::string name_;
  testing::TestFolder folder_;
  File file_;
  ArchiveIndex index_;
};

// Every figure of a profile: the best of its tries (the whole run's tries kept for the median),
// the highest peak memory.
struct Figures {
  double compress = 1e9, packed = 1e9, inflate = 1e9, unpack = 1e9, read = 1e9, remove = 1e9;
  double test_one = 1e9, test_all = 1e9, start_end = 1e9, extract = 1e9;
  StageFigures one{1e9, 0, {}}, all{1e9, 0, {}};
  Spread whole_all, whole_one, whole_direct;
  ProgramRun whole_peak;
  double direct_mib = 0;  // lodrepack-cli's peak in a --direct run
};

// One try: every figure measured once, in turn, so that a slower moment of the machine falls on
// both sides of a ratio alike.
void MeasureOnce(const BenchArchive& archive, StreamTest& test, unsigned cores, const char* self,
                 Figures& f) {
  std::vector<std::uint8_t> out;
  f.compress = std::min(f.compress, CompressFloor(archive, false, out));
  f.packed = std::min(f.packed, CompressFloor(archive, true, out));
  f.inflate = std::min(f.inflate, InflateFloor(archive, out));
  const UnpackFigures unpacked = UnpackAlone(archive);
  f.unpack = std::min(f.unpack, unpacked.unpack);
  f.read = std::min(f.read, unpacked.read);
  f.remove = std::min(f.remove, unpacked.remove);
  f.test_one = std::min(f.test_one, test.Time(1));
  f.test_all = std::min(f.test_all, test.Time(cores));
  const StageFigures a = RunStages(archive.bytes, 1, self),
                     b = RunStages(archive.bytes, cores, self);
  f.one = {std::min(f.one.seconds, a.seconds), std::max(f.one.peak_mib, a.peak_mib), {}};
  if (b.seconds < f.all.seconds) f.all.phases = b.phases;
  f.all = {std::min(f.all.seconds, b.seconds), std::max(f.all.peak_mib, b.peak_mib), f.all.phases};
  for (const bool one_core : {false, true}) {
    // The first try's new archive is checked; the check is not timed.
    const bool check = f.whole_all.tries.empty() && !one_core;
    const ProgramRun run = WholeRun(archive.bytes, one_core, check ? &archive.table : nullptr);
    (one_core ? f.whole_one : f.whole_all).tries.push_back(run.seconds);
    f.whole_peak.program_mib = std::max(f.whole_peak.program_mib, run.program_mib);
    f.whole_peak.children_mib = std::max(f.whole_peak.children_mib, run.children_mib);
  }
  {
    const bool check = f.whole_direct.tries.empty();
    const ProgramRun run = WholeRun(archive.bytes, false, check ? &archive.table : nullptr, true);
    f.whole_direct.tries.push_back(run.seconds);
    f.direct_mib = std::max(f.direct_mib, run.program_mib);
  }
  {
    testing::TestFolder folder;
    folder.Write("bench.lod", archive.bytes);
    f.extract = std::min(
        f.extract,
        RunProgram(OwnFolder() / UnpackerName, {"-x", "bench.lod"}, folder.path(), false).seconds);
  }
  f.start_end = std::min(
      f.start_end,
      RunProgram(OwnFolder() / "lodrepack-cli", {"--version"}, test.folder(), false).seconds);
}

// The profile's row of the first table.
void PrintStagesRow(const BenchArchive& archive, const Figures& f) {
  std::printf(
      "| %-10s | %6u | %6.1f | %5.2f s | %5.2f s | %5.2f s | %5.2f | %5.2f s | %5.2f | %5.2f | "
      "%5.2f s | %5.2f | %5.2f | %6.1f / %6.1f | %6.1f / %6.1f |\n",
      archive.name.c_str(), archive.profile.members, static_cast<double>(archive.total) / 1e6,
      f.compress, f.packed, f.inflate, f.unpack / f.inflate, f.one.seconds,
      f.one.seconds / f.compress, f.one.seconds / f.packed, f.all.seconds,
      f.all.seconds / f.compress, f.all.seconds / f.packed, f.one.peak_mib, BudgetMiB,
      f.all.peak_mib, BudgetMiB);
  std::fflush(stdout);
}

// The profile's rows of the later tables.
LaterRows RowsOf(const std::string& name, const Figures& f) {
  LaterRows rows;
  char row[400];
  std::snprintf(row, sizeof row, "| %-10s | %5.3f s | %5.3f s | %5.2f | %5.3f s | %5.2f |\n",
                name.c_str(), f.inflate, f.test_one, f.test_one / f.inflate, f.test_all,
                f.test_all / f.inflate);
  rows.test = row;

  const double floor = f.inflate + f.compress;
  std::snprintf(row, sizeof row,
                "| %-10s | %5.2f s | %5.2f s | %5.2f s | %5.2f | %5.2f s | %5.2f s | %5.2f | "
                "%6.1f | %6.1f | %4.0f |\n",
                name.c_str(), floor, f.whole_all.Best(), f.whole_all.Median(),
                f.whole_all.Median() / floor, f.whole_one.Best(), f.whole_one.Median(),
                f.whole_one.Median() / floor, f.whole_peak.program_mib, f.whole_peak.children_mib,
                BudgetMiB);
  rows.whole = row;

  std::snprintf(row, sizeof row,
                "| %-10s | %5.2f s | %5.2f s | %5.2f | %5.2f s | %5.2f s | %5.2f | %6.1f |\n",
                name.c_str(), floor, f.whole_all.Median(), f.whole_all.Median() / floor,
                f.whole_direct.Best(), f.whole_direct.Median(), f.whole_direct.Median() / floor,
                f.direct_mib);
  rows.direct = row;

  // The steps of the fastest in-process run with every core, and what the console's run takes
  // beside them: the program's start and end, as `lodrepack-cli --version` takes them.
  const Phases& p = f.all.phases;
  std::snprintf(row, sizeof row,
                "| %-10s | %5.2f s | %5.2f s | %5.2f s | %5.3f | %5.3f | %5.3f | %5.3f | %5.3f | "
                "%5.3f | %5.3f | %5.3f | %5.3f | %5.0f | %5.3f | %5.3f |\n",
                name.c_str(), floor / 2, f.whole_all.Median(), p.ended, f.start_end, p.launched,
                p.unpacked - p.launched, f.extract, p.analysed - p.unpacked, p.packed - p.analysed,
                p.checking - p.packed, p.checked - p.checking, p.ended - p.checked,
                p.progress_calls, f.read, f.remove);
  rows.phases = row;
  return rows;
}

// The row of --compare: the console's comparison, from its start to its end, of the archive and
// one that holds each member in the other form, both just written (so in the page cache); its
// exit status 0 says that it found them equal. The best of the tries, against the compress floor
// measured in turn with it, and the program's peak memory, against the budget.
std::string CompareRow(const BenchArchive& archive, int tries) {
  testing::TestFolder folder;
  folder.Write("a.lod", archive.bytes);
  testing::ArchiveTable flipped = archive.table;
  for (auto& member : flipped.members) member.compressed = !member.compressed;
  folder.Write("b.lod", testing::BuildArchive(flipped));
  double best = 1e9;
  double compress_floor = 1e9;
  double peak_mib = 0;
  std::vector<std::uint8_t> out;
  for (int t = 0; t < tries; ++t) {
    compress_floor = std::min(compress_floor, CompressFloor(archive, false, out));
    const ProgramRun run =
        RunProgram(OwnFolder() / "lodrepack-cli", {"--compare", "--quiet", "a.lod", "b.lod"},
                   folder.path(), false);
    best = std::min(best, run.seconds);
    peak_mib = std::max(peak_mib, run.program_mib);
  }
  char row[200];
  std::snprintf(row, sizeof row, "| %-10s | %5.2f s | %5.3f s | %5.2f | %6.1f | %4.0f |\n",
                archive.name.c_str(), compress_floor, best, best / compress_floor, peak_mib,
                BudgetMiB);
  return row;
}

// The extract against a plain loop that writes the same files from the members' streams in
// memory, each into a fresh folder; the best of the tries of each, taken in turn.
std::string ExtractRow(const BenchArchive& archive, int tries) {
  struct Silent : Dialogue {
    Answer AskYesNo(const std::string&, const std::string&) override { return Answer::Yes; }
    void Tell(const std::string&, const std::string&) override {}
    void Warn(const std::string& text, const std::string&) override { Fail(text); }
    std::filesystem::path ChooseArchive(const std::string&) override { return {}; }
    std::unique_ptr<ChildProcess> LaunchMinimized(const Launch&) override { return nullptr; }
  } dialogue;
  testing::TestFolder folder;
  folder.Write("bench.lod", archive.bytes);
  double plain = 1e9, extract = 1e9;
  for (int t = 0; t < tries; ++t) {
    auto start = Clock::now();
    std::filesystem::create_directory(folder / "plain");
    std::vector<std::uint8_t> content;
    for (std::size_t i = 0; i < archive.table.members.size(); ++i) {
      const auto& member = archive.table.members[i];
      const std::string& stream = archive.streams[i];
      content.resize(member.content.size());
      uLongf length = static_cast<uLongf>(content.size());
      if (member.compressed)
        uncompress(content.data(), &length, reinterpret_cast<const Bytef*>(stream.data()),
                   static_cast<uLong>(stream.size()));
      else
        std::copy(stream.begin(), stream.end(), content.begin());
      std::FILE* out = std::fopen((folder / "plain" / member.name).c_str(), "wbx");
      if (out == nullptr || std::fwrite(content.data(), 1, length, out) != length ||
          std::fclose(out) != 0)
        Fail("the plain loop could not write " + member.name);
    }
    plain = std::min(plain, Seconds(start));
    start = Clock::now();
    if (ExtractRun(dialogue, {folder / "bench.lod", folder / "extract", {}}) !=
        ExtractOutcome::Finished)
      Fail("the extract did not finish");
    extract = std::min(extract, Seconds(start));
    for (const char* made : {"plain", "extract"}) std::filesystem::remove_all(folder / made);
  }
  char row[200];
  std::snprintf(row, sizeof row, "| %-10s | %5.3f s | %5.3f s | %5.2f |\n", archive.name.c_str(),
                plain, extract, extract / plain);
  return row;
}

// The edit against --direct on the same archive, each in a fresh folder, taken in turn; the best
// of the tries of each.
std::string EditRow(const BenchArchive& archive, int tries) {
  const auto& members = archive.table.members;
  if (members.size() < 3) return {};
  double direct = 1e9, edit = 1e9;
  for (int t = 0; t < tries; ++t) {
    direct = std::min(direct, WholeRun(archive.bytes, false, nullptr, true).seconds);
    testing::TestFolder folder;
    folder.Write("bench.lod", archive.bytes);
    folder.Write("put", std::string(members.front().content.size(), 'p'));
    std::filesystem::create_directory(folder / "new");
    std::filesystem::rename(folder / "put", folder / "new" / members.front().name);
    const std::vector<std::string> arguments = {"--yes",    "--quiet",
                                                "--put",    "new/" + members.front().name,
                                                "--rename", members[1].name + ":renamed.bin",
                                                "--delete", members.back().name,
                                                "bench.lod"};
    const ProgramRun run =
        RunProgram(OwnFolder() / "lodrepack-cli", arguments, folder.path(), false);
    if (!folder.Has("lod.lod")) Fail("the console's edit made no lod.lod");
    edit = std::min(edit, run.seconds);
  }
  char row[200];
  std::snprintf(row, sizeof row, "| %-10s | %5.3f s | %5.3f s | %5.2f |\n", archive.name.c_str(),
                direct, edit, edit / direct);
  return row;
}

// Prints the profile's row of the first table and returns its rows of the others.
LaterRows Bench(const std::string& profile_name, int tries, const char* self) {
  const BenchArchive archive(profile_name);
  StreamTest test(archive);
  const unsigned cores = DefaultThreads();
  Figures figures;
  for (int t = 0; t < tries; ++t) MeasureOnce(archive, test, cores, self, figures);
  PrintStagesRow(archive, figures);
  LaterRows rows = RowsOf(profile_name, figures);
  rows.compare = CompareRow(archive, tries);
  rows.extract = ExtractRow(archive, tries);
  rows.edit = EditRow(archive, tries);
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
      "\n| archive | floor: inflate + compress, 1 core | whole run all cores, median | × floor "
      "| --direct all cores, best | median | × floor | peak MiB --direct |\n");
  std::printf("|---|---|---|---|---|---|---|---|\n");
  for (const auto& row : rows) std::printf("%s", row.direct.c_str());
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
  std::printf(
      "\n| archive | compress floor | compare | × compress floor | peak MiB lodrepack-cli "
      "| budget MiB |\n");
  std::printf("|---|---|---|---|---|---|\n");
  for (const auto& row : rows) std::printf("%s", row.compare.c_str());
  std::printf("\n| archive | plain loop writing the files | --extract | × plain loop |\n");
  std::printf("|---|---|---|---|\n");
  for (const auto& row : rows) std::printf("%s", row.extract.c_str());
  std::printf("\n| archive | --direct | edit | × --direct |\n");
  std::printf("|---|---|---|---|\n");
  for (const auto& row : rows) std::printf("%s", row.edit.c_str());
  return 0;
}
