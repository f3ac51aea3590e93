/*
 * Starts the unpacker with posix_spawn, its standard error redirected into a pipe; PosixProcess
 * drains that pipe to end of file, then reaps the child, and its destructor does the same if Wait
 * was never called. The console choice is ignored here.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "app/process.h"
#include "base/fault.h"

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
    ProcessExit exit;
    char buffer[4096];
    for (;;) {
      // Reads to end of file, which comes once every copy of the write end is closed.
      ssize_t got = read(errors_, buffer, sizeof buffer);
      if (got > 0) {
        exit.errors.append(buffer, static_cast<std::size_t>(got));
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      break;
    }
    close(errors_);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = 0;
    exit.exited = WIFEXITED(status);
    // When killed by a signal, code holds the signal number instead.
    exit.code = exit.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    return exit;
  }

 private:
  pid_t pid_;
  int errors_;
};

}  // namespace

std::unique_ptr<ChildProcess> StartProcess(const Launch& launch, ConsoleWindow) {
  const std::filesystem::path program = FindProgram(launch.program);
  std::vector<std::string> arguments{launch.program};
  for (const auto& argument : launch.arguments) arguments.push_back(argument.native());
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  int pipe_ends[2];
  // Both ends close on exec, so the child keeps only the stderr copy that dup2 makes.
  if (pipe2(pipe_ends, O_CLOEXEC) != 0)
    throw Fault("запустить программу", launch.program, LastSystemReason());
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, launch.folder.c_str());
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDERR_FILENO);
  pid_t pid = 0;
  int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Without closing the parent's write end, Wait would never see end of file.
  close(pipe_ends[1]);
  if (error != 0) {
    close(pipe_ends[0]);
    throw Fault("запустить программу", launch.program, SystemReason(error));
  }
  return std::make_unique<PosixProcess>(pid, pipe_ends[0]);
}

}  // namespace lodrepack
