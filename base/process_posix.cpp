/*
 * Starts programs on POSIX with posix_spawn, with their error output going into a pipe and our
 * process ID in their environment, and waits for them to end. StartProcess builds argv and the
 * environment, spawns the program FindProgram found, and hands the pipe's read end to a
 * PosixProcess. Its WaitFor drains that pipe until it closes, and only then reaps the child with
 * waitpid, so Wait and the destructor return only after both. The search folders come from PATH,
 * and the check whether a file can run is made with the file system and access.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "base/fault.h"
#include "base/process.h"
#include "base/process_platform.h"

extern char** environ;

namespace lodrepack {
namespace {

class PosixProcess : public ChildProcess {
 public:
  PosixProcess(pid_t pid, int errors) : pid_(pid), errors_(errors) {}
  ~PosixProcess() override {
    if (pid_ > 0) Wait();
  }

  ProcessExit Wait() override {
    while (!WaitFor(std::chrono::hours(1))) {
    }
    // Zeroed so that the destructor, which waits only while pid_ is positive, does not wait again.
    pid_ = 0;
    return exit_;
  }

  bool WaitFor(std::chrono::milliseconds timeout) override {
    if (ended_) return true;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      // The error output is read while waiting, so that a child writing much of it never
      // blocks on a full pipe; once it is closed, the child is looked at every few milliseconds.
      if (errors_ >= 0) {
        pollfd readable{errors_, POLLIN, 0};
        // Clamped to 0–100 ms: a deadline already past polls without blocking, and 250 ms left
        // still waits only 100 before looking again.
        const int ready =
            poll(&readable, 1, static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 100)));
        if (ready > 0) ReadErrors();
      } else if (left.count() > 0) {
        // At most 5 ms a step: with 3 ms left it sleeps 3000 microseconds.
        usleep(static_cast<useconds_t>(std::min<std::int64_t>(left.count(), 5) * 1000));
      }
      // Reaped only once the pipe is closed, so by then everything read from it is in
      // exit_.errors.
      if (errors_ < 0 && Reaped()) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
    }
  }

  void Kill() override {
    // Only before reaping: once waitpid has taken the child, its ID no longer belongs to it.
    if (!ended_) kill(pid_, SIGKILL);
  }

 private:
  // Takes what the child has written; closes the pipe at its end.
  void ReadErrors() {
    char buffer[4096];
    const ssize_t got = read(errors_, buffer, sizeof buffer);
    if (got > 0) {
      exit_.errors.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      close(errors_);
      errors_ = -1;
    }
  }

  // Whether the child has ended; its status is taken then.
  bool Reaped() {
    int status = 0;
    pid_t got = 0;
    // With WNOHANG, waitpid returns 0 while the child still runs; it is retried only when
    // interrupted.
    while ((got = waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    // Both 0 and -1 are taken as not ended.
    if (got != pid_) return false;
    ended_ = true;
    exit_.exited = WIFEXITED(status);
    // After Kill, for instance, exited is false and code is SIGKILL's number.
    exit_.code = exit_.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    return true;
  }

  pid_t pid_;
  int errors_;
  bool ended_ = false;
  ProcessExit exit_;
};

}  // namespace

std::unique_ptr<ChildProcess> StartProcess(const Launch& launch, ConsoleWindow) {
  const std::filesystem::path program = FindProgram(launch.program);
  // argv[0] is the bare name as given, not the path that was found.
  std::vector<std::string> arguments{launch.program};
  for (const auto& argument : launch.arguments) arguments.push_back(argument.native());
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  int pipe_ends[2];
  // O_CLOEXEC keeps both ends out of other programs; the dup2 onto the child's error output makes
  // a copy that stays open.
  if (pipe2(pipe_ends, O_CLOEXEC) != 0)
    throw Fault("запустить программу", launch.program, LastSystemReason());
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, launch.folder.c_str());
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDERR_FILENO);
  // Our environment, with our process ID for the program to end with us.
  std::vector<std::string> variables;
  // Any inherited value of the variable is dropped, so the child sees only our ID.
  const std::string starter = std::string(StarterVariable) + "=";
  for (char** variable = environ; *variable != nullptr; ++variable)
    if (!std::string_view(*variable).starts_with(starter)) variables.emplace_back(*variable);
  variables.push_back(starter + std::to_string(getpid()));
  std::vector<char*> environment;
  for (auto& variable : variables) environment.push_back(variable.data());
  environment.push_back(nullptr);
  pid_t pid = 0;
  int error =
      posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environment.data());
  posix_spawn_file_actions_destroy(&actions);
  // Closed here so that the read end reaches its end once the child's side closes; otherwise
  // WaitFor would never see the pipe close.
  close(pipe_ends[1]);
  if (error != 0) {
    close(pipe_ends[0]);
    // posix_spawn returns its error number instead of setting errno.
    throw Fault("запустить программу", launch.program, SystemReason(error));
  }
  return std::make_unique<PosixProcess>(pid, pipe_ends[0]);
}

std::filesystem::path RunningProgram() {
  std::error_code error;
  // On failure the path is empty, which OwnFolder turns into a Fault.
  auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : self;
}

namespace process_platform {

std::vector<std::filesystem::path> SearchFolders() {
  std::vector<std::filesystem::path> folders;
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "";
  while (!rest.empty()) {
    const auto end = rest.find(':');
    // Empty entries come out as empty paths: "/bin::/usr/bin" gives "/bin", "" and "/usr/bin", and
    // FindProgram skips the empty one as not absolute.
    folders.emplace_back(std::string(rest.substr(0, end)));
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  }
  return folders;
}

std::optional<std::string> CannotRun(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  // A failed status call also counts as no file.
  if (!std::filesystem::exists(status)) return std::nullopt;
  if (!std::filesystem::is_regular_file(status)) return "это не файл программы";
  if (access(path.c_str(), X_OK) != 0)
    return "файл есть, но запустить его нельзя: " + SystemReason(errno);
  return std::string();
}

}  // namespace process_platform

}  // namespace lodrepack
