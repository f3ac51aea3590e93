// lodrepack-load-check: repacks an archive whose members add up to over 1 GiB and reports the
// time and the peak memory of the run, its unpacker included.
//
//   lodrepack-load-check [FOLDER]   (a folder with about 4 GiB free; $TMPDIR or /tmp by default)
//
// The archive is written member by member in a child process, so that making it costs the run
// no memory; the run itself goes on in another child, whose peak resident size (getrusage) is
// the run's own and whose children's is the unpacker's. The new archive is then read back and
// every member compared with what it was made from. Exits 1 when a member differs or when the
// run's peak exceeds twice the largest member (its bytes and its compressed stream side by side)
// plus a fixed amount.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/archive_layout.h"
#include "archive/compression_policy.h"
#include "archive/member_names.h"
#include "base/file.h"
#include "run/analysis_stage.h"
#include "run/repack_run.h"
#include "testkit/archive_builder.h"
#include "testkit/scripted_dialogue.h"

namespace {

using namespace lodrepack;

constexpr std::uint64_t MiB = 1 << 20;
// The fixed part of the bound: the program, zlib's state, buffers and the lists.
constexpr std::uint64_t FixedAllowance = 64 * MiB;

struct MemberPlan {
  std::string name;
  std::uint64_t size = 0;
  bool compressed_in_source = false;
};

// 36 members, 1216 MiB: the largest, 96 MiB, is one that the run compresses.
std::vector<MemberPlan> Plan() {
  std::vector<MemberPlan> plan;
  static const char* extensions[] = {".PCX", ".WAV", ".DEF"};
  for (std::uint32_t i = 0; i < 36; ++i) {
    const std::string digits = std::to_string(i);
    plan.push_back({"L" + std::string(7 - digits.size(), '0') + digits + extensions[i % 3],
                    (i == 0 ? 96 : 32) * MiB, i % 4 == 1});
  }
  return plan;
}

// A member's bytes, made again from its number whenever needed: flat runs and gradients with
// some noise, as drawn art; about 3:1 under zlib. A .WAV member is noise.
std::vector<std::uint8_t> Content(std::uint32_t index, const MemberPlan& plan) {
  std::vector<std::uint8_t> bytes(plan.size);
  std::uint64_t state = 0x9E3779B97F4A7C15ull * (index + 1);
  const bool noise = plan.name.ends_with(".WAV");
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (noise || i % 8 == 0) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
    }
    bytes[i] = noise || i % 8 == 0
                   ? static_cast<std::uint8_t>(state >> 56)
                   : static_cast<std::uint8_t>(index + (i >> 9) % 11 + (i % 320) / 40);
  }
  return bytes;
}

void Put(std::ofstream& out, std::uint64_t at, const void* bytes, std::size_t length) {
  out.seekp(static_cast<std::streamoff>(at));
  out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(length));
}

// Writes the source archive, one member at a time.
int Generate(const std::filesystem::path& archive) {
  const auto plan = Plan();
  std::ofstream out(archive, std::ios::binary | std::ios::trunc);
  std::uint8_t header[HeaderSize] = {};
  for (std::size_t i = 0; i < HeaderSize; ++i) header[i] = static_cast<std::uint8_t>(0x40 + i);
  header[EntryCountOffset] = static_cast<std::uint8_t>(plan.size());
  header[EntryCountOffset + 1] = 0;
  Put(out, 0, header, HeaderSize);
  std::uint64_t offset = EntryOffset(static_cast<std::uint32_t>(plan.size()));
  for (std::uint32_t i = 0; i < plan.size(); ++i) {
    std::vector<std::uint8_t> data = Content(i, plan[i]);
    std::uint32_t packed_size = 0;
    if (plan[i].compressed_in_source) {
      uLongf length = compressBound(static_cast<uLong>(data.size()));
      std::vector<std::uint8_t> stream(length);
      if (compress2(stream.data(), &length, data.data(), static_cast<uLong>(data.size()), 1) !=
          Z_OK)
        return 1;
      stream.resize(length);
      packed_size = static_cast<std::uint32_t>(length);
      data.swap(stream);
    }
    Put(out, offset, data.data(), data.size());
    const auto entry = EncodeEntry(plan[i].name, static_cast<std::uint32_t>(offset),
                                   static_cast<std::uint32_t>(plan[i].size), packed_size);
    Put(out, EntryOffset(i), entry.data(), entry.size());
    offset += data.size();
  }
  out.close();
  return out ? 0 : 1;
}

// The run, as a user would start it, with every question answered Yes.
int Repack(const std::filesystem::path& archive) {
  testing::ScriptedDialogue dialogue;
  dialogue.archive = archive;
  const RunOutcome outcome = RepackRun(dialogue);
  if (outcome != RunOutcome::Finished) {
    std::fprintf(stderr, "the run did not finish: %s\n", dialogue.Error().c_str());
    return 1;
  }
  rusage self{}, children{};
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &children);
  std::printf("peak resident size: run %ld KiB, unpacker %ld KiB\n", self.ru_maxrss,
              children.ru_maxrss);
  std::fflush(stdout);
  // The figures go back to the parent through the exit status's companion file.
  std::ofstream(archive.parent_path() / "peak") << self.ru_maxrss << ' ' << children.ru_maxrss;
  return 0;
}

// Runs `work` in a child process and hands back its exit status.
template <typename Work>
int InChild(Work work) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) std::_Exit(work());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Reads the new archive back and compares every member with what it was made from.
bool Compare(const std::filesystem::path& lod) {
  const auto plan = Plan();
  File file = File::OpenRead(lod);
  bool same = true;
  for (std::uint32_t i = 0; i < plan.size(); ++i) {
    const IndexEntry entry = testing::ReadEntry(file, i);
    const std::vector<std::uint8_t> expected = Content(i, plan[i]);
    std::vector<std::uint8_t> stored(StoredLength(entry));
    file.ReadAt(entry.data_offset, stored);
    std::vector<std::uint8_t> actual;
    if (entry.packed_size != 0) {
      actual.resize(entry.size);
      uLongf length = entry.size;
      if (uncompress(actual.data(), &length, stored.data(), static_cast<uLong>(stored.size())) !=
          Z_OK)
        actual.clear();
    } else {
      actual.swap(stored);
    }
    const bool packed_as_expected = (entry.packed_size != 0) == IsPacked(LowerName(plan[i].name));
    if (actual != expected || !packed_as_expected ||
        StoredName(entry.name) != LowerName(plan[i].name)) {
      std::fprintf(stderr, "member %u (%s) differs\n", i + 1, plan[i].name.c_str());
      same = false;
    }
  }
  return same;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  const char* tmp = std::getenv("TMPDIR");
  const std::filesystem::path base = argc > 1 ? argv[1] : tmp != nullptr ? tmp : "/tmp";
  const auto folder = base / ("lodrepack-load-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const auto archive = folder / "big.lod";
  struct Cleanup {
    std::filesystem::path folder;
    ~Cleanup() {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    }
  } cleanup{folder};

  const auto plan = Plan();
  std::uint64_t total = 0, largest = 0;
  for (const auto& member : plan) {
    total += member.size;
    largest = std::max(largest, member.size);
  }
  std::printf("%zu members, %llu MiB in all, the largest %llu MiB\n", plan.size(),
              static_cast<unsigned long long>(total / MiB),
              static_cast<unsigned long long>(largest / MiB));

  auto start = std::chrono::steady_clock::now();
  if (InChild([&] { return Generate(archive); }) != 0) {
    std::fprintf(stderr, "could not write the archive\n");
    return 1;
  }
  std::printf("archive written: %llu MiB in %.1f s\n",
              static_cast<unsigned long long>(std::filesystem::file_size(archive) / MiB),
              Seconds(start));

  start = std::chrono::steady_clock::now();
  if (InChild([&] { return Repack(archive); }) != 0) return 1;
  const double run_seconds = Seconds(start);
  long run_kib = 0, unpacker_kib = 0;
  std::ifstream(folder / "peak") >> run_kib >> unpacker_kib;
  const auto lod = folder / OutputName;
  std::printf("repacked in %.1f s: %llu MiB -> %llu MiB\n", run_seconds,
              static_cast<unsigned long long>(std::filesystem::file_size(archive) / MiB),
              static_cast<unsigned long long>(std::filesystem::file_size(lod) / MiB));

  start = std::chrono::steady_clock::now();
  const bool same = Compare(lod);
  std::printf("every member compared in %.1f s: %s\n", Seconds(start),
              same ? "all as made" : "SOME DIFFER");

  const std::uint64_t bound = 2 * largest + FixedAllowance;
  const std::uint64_t peak = static_cast<std::uint64_t>(run_kib) * 1024;
  std::printf("run's peak %llu MiB = %.2f x the largest member; bound 2 x %llu + %llu MiB: %s\n",
              static_cast<unsigned long long>(peak / MiB),
              static_cast<double>(peak) / static_cast<double>(largest),
              static_cast<unsigned long long>(largest / MiB),
              static_cast<unsigned long long>(FixedAllowance / MiB),
              peak <= bound ? "kept" : "EXCEEDED");
  return same && peak <= bound ? 0 : 1;
}
