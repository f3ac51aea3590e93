#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cwchar>
#include <optional>
#include <string_view>
#include <vector>

#include "base/fault.h"
#include "base/process.h"
#include "base/process_platform.h"
#include "base/text.h"
#include "base/text_win32.h"

namespace lodrepack {
namespace {

// One argument quoted so that the program's start-up code reads it back as it is.
std::wstring QuoteArgument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
    return argument;
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

class WindowsProcess : public ChildProcess {
 public:
  WindowsProcess(HANDLE process, HANDLE errors) : process_(process), errors_(errors) {}
  ~WindowsProcess() override {
    if (process_ != nullptr) Wait();
  }

  ProcessExit Wait() override {
    while (!WaitFor(std::chrono::hours(1))) {
    }
    if (process_ != nullptr) CloseHandle(process_);
    process_ = nullptr;
    return exit_;
  }

  bool WaitFor(std::chrono::milliseconds timeout) override {
    if (ended_) return true;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      // The error output is taken while waiting, so that a child writing much of it never
      // blocks on a full pipe.
      TakeWaitingErrors();
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      const DWORD step = static_cast<DWORD>(std::clamp<std::int64_t>(left.count(), 0, 50));
      if (WaitForSingleObject(process_, step) == WAIT_OBJECT_0) {
        TakeRemainingErrors();
        DWORD code = 0;
        GetExitCodeProcess(process_, &code);
        // An exit code that looks like an NTSTATUS error is a crash or a kill.
        exit_.exited = code < 0xC0000000u;
        exit_.code = static_cast<int>(code);
        ended_ = true;
        return true;
      }
      if (std::chrono::steady_clock::now() >= deadline) return false;
    }
  }

  void Kill() override {
    if (!ended_) TerminateProcess(process_, 0xC000013Au);  // as a Ctrl+C ends a console program
  }

 private:
  void TakeWaitingErrors() {
    char buffer[4096];
    DWORD waiting = 0;
    DWORD got = 0;
    while (errors_ != nullptr && PeekNamedPipe(errors_, nullptr, 0, nullptr, &waiting, nullptr) &&
           waiting > 0 &&
           ReadFile(errors_, buffer, std::min<DWORD>(waiting, sizeof buffer), &got, nullptr) &&
           got > 0)
      exit_.errors.append(buffer, got);
  }

  // Once the child has ended, what is left in the pipe, up to its end.
  void TakeRemainingErrors() {
    if (errors_ == nullptr) return;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(errors_, buffer, sizeof buffer, &got, nullptr) && got > 0)
      exit_.errors.append(buffer, got);
    CloseHandle(errors_);
    errors_ = nullptr;
  }

  HANDLE process_;
  HANDLE errors_;
  bool ended_ = false;
  ProcessExit exit_;
};

// Every program started goes into one job that ends with this process, a kill included, so that
// an unpacker whose run was ended from outside does not go on writing into the folder that the
// next start gives back. Null where the system makes no such job; the programs run all the same.
HANDLE ChildrenJob() {
  static const HANDLE job = [] {
    HANDLE created = CreateJobObjectW(nullptr, nullptr);
    if (created == nullptr) return created;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(created, JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits)) {
      CloseHandle(created);
      return HANDLE{nullptr};
    }
    return created;
  }();
  return job;
}

}  // namespace

std::unique_ptr<ChildProcess> StartProcess(const Launch& launch, ConsoleWindow console) {
  const std::filesystem::path program = FindProgram(launch.program);
  std::wstring command_line = PathFromUtf8(launch.program).native();
  for (const auto& argument : launch.arguments) command_line += L" " + QuoteArgument(argument);

  SECURITY_ATTRIBUTES inherit{};
  inherit.nLength = sizeof inherit;
  inherit.bInheritHandle = TRUE;
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0))
    throw Fault("запустить программу", launch.program, WindowsReason(GetLastError()));
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = write_end;
  DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED;
  if (console == ConsoleWindow::NewMinimized) {
    startup.dwFlags |= STARTF_USESHOWWINDOW;
    // Minimized without being activated, so that the box the window shows meanwhile keeps the
    // keyboard.
    startup.wShowWindow = SW_SHOWMINNOACTIVE;
    startup.hStdInput = nullptr;
    startup.hStdOutput = nullptr;
    flags |= CREATE_NEW_CONSOLE;
  }
  PROCESS_INFORMATION info{};
  BOOL started = CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, flags,
                                nullptr, launch.folder.c_str(), &startup, &info);
  DWORD error = GetLastError();
  CloseHandle(write_end);
  if (!started) {
    CloseHandle(read_end);
    throw Fault("запустить программу", launch.program, WindowsReason(error, launch.program));
  }
  // In the job before it runs a single instruction.
  if (HANDLE job = ChildrenJob(); job != nullptr) AssignProcessToJobObject(job, info.hProcess);
  ResumeThread(info.hThread);
  CloseHandle(info.hThread);
  return std::make_unique<WindowsProcess>(info.hProcess, read_end);
}

std::filesystem::path RunningProgram() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), length));
    buffer.resize(buffer.size() * 2);
  }
}

namespace process_platform {

std::vector<std::filesystem::path> SearchFolders() {
  std::vector<std::filesystem::path> folders;
  const wchar_t* path = _wgetenv(L"PATH");
  std::wstring_view rest = path != nullptr ? path : L"";
  while (!rest.empty()) {
    const auto end = rest.find(L';');
    folders.emplace_back(std::wstring(rest.substr(0, end)));
    rest = end == std::wstring_view::npos ? std::wstring_view{} : rest.substr(end + 1);
  }
  return folders;
}

// A folder of that name is no program; whether a file can run is found out by starting it.
std::optional<std::string> CannotRun(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return "это не файл программы";
  return std::string();
}

}  // namespace process_platform

}  // namespace lodrepack
