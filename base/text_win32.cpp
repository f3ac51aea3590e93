#include "base/text_win32.h"
#include "base/text.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <io.h>
#include <windows.h>

#include "base/fault.h"
#include "base/text_platform.h"

namespace lodrepack {

void UseUserLanguage() {}

namespace {

// Text in a code page (CP_ACP, CP_UTF8) as UTF-16; every such conversion goes through here.
std::wstring MultiByteToWide(unsigned code_page, std::string_view text) {
  if (text.empty()) return {};
  int length =
      MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), out.data(), length);
  return out;
}

// UTF-16 as UTF-8; every conversion the other way goes through here.
std::string WideToUtf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                   0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), length,
                      nullptr, nullptr);
  return out;
}

// The system's text for an error, without the line end and closing dot it comes with; its
// inserts ("%1") are left as they are.
std::wstring SystemText(unsigned long error_code) {
  wchar_t* buffer = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error_code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = length ? std::wstring(buffer, length) : L"";
  LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                           text.back() == L'.'))
    text.pop_back();
  return text;
}

// The text with the file in place of each "%1" (with or without a format such as "%1!s!");
// "%%" and the other inserts stay as they are.
std::wstring FillInFile(std::wstring_view text, std::wstring_view file) {
  std::wstring out;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != L'%' || i + 1 == text.size()) {
      out += text[i++];
      continue;
    }
    std::size_t end = i + 1;
    if (text[end] == L'%') {
      out += text.substr(i, 2);
      i += 2;
      continue;
    }
    while (end < text.size() && text[end] >= L'0' && text[end] <= L'9') ++end;
    if (text.substr(i + 1, end - i - 1) != L"1") {
      out += text.substr(i, end - i);
      i = end;
      continue;
    }
    out += file;
    i = end;
    if (i < text.size() && text[i] == L'!') {
      const std::size_t close = text.find(L'!', i + 1);
      if (close != std::wstring_view::npos) i = close + 1;
    }
  }
  return out;
}

}  // namespace

std::filesystem::path PathFromUtf8(std::string_view utf8) {
  return std::filesystem::path(MultiByteToWide(CP_UTF8, utf8));
}

std::string PathToUtf8(const std::filesystem::path& path) { return WideToUtf8(path.native()); }

std::string StoredTextToUtf8(std::string_view bytes) {
  return WideToUtf8(MultiByteToWide(CP_ACP, bytes));
}

std::filesystem::path StoredNameToPath(std::string_view name) {
  return std::filesystem::path(MultiByteToWide(CP_ACP, name));
}

std::optional<std::string> PathToStoredName(const std::filesystem::path& name) {
  const std::wstring& wide = name.native();
  if (wide.empty()) return std::string();
  BOOL lossy = FALSE;
  const int length =
      WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                          nullptr, 0, nullptr, &lossy);
  if (length <= 0 || lossy) return std::nullopt;
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                      out.data(), length, nullptr, &lossy);
  if (lossy) return std::nullopt;
  return out;
}

namespace {

// The console behind a stream, or nullptr when it goes to a pipe or a file.
HANDLE ConsoleOf(std::FILE* stream) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) ? handle : nullptr;
}

}  // namespace

std::optional<OutputFault> text_platform::Write(std::FILE* stream, std::string_view utf8,
                                                bool line_end) {
  HANDLE console = ConsoleOf(stream);
  if (console == nullptr) return WriteStream(stream, utf8, line_end);
  if (std::fflush(stream) != 0) return OutputFault{.reason = LastSystemReason()};
  std::wstring wide = MultiByteToWide(CP_UTF8, utf8);
  if (line_end) wide += L"\r\n";
  for (std::size_t done = 0; done < wide.size();) {
    DWORD written = 0;
    if (!WriteConsoleW(console, wide.data() + done, static_cast<DWORD>(wide.size() - done),
                       &written, nullptr) ||
        written == 0)
      return OutputFault{.reason = WindowsErrorReason(GetLastError())};
    done += written;
  }
  return std::nullopt;
}

// The C runtime gives a write to a pipe whose reader has gone an errno of EINVAL, not EPIPE; the
// system's own error, which it keeps beside, tells: the pipe is being closed (ERROR_NO_DATA) on
// Windows, not connected (ERROR_PIPE_NOT_CONNECTED) under wine, or broken.
bool text_platform::PipeBroken(int error_number) {
  return error_number == EPIPE || _doserrno == ERROR_NO_DATA ||
         _doserrno == ERROR_PIPE_NOT_CONNECTED || _doserrno == ERROR_BROKEN_PIPE;
}

// A console has no broken pipe to raise, and a pipe's end is an error of its write already.
void TakeBrokenPipesAsErrors() {}

bool IsTerminal(std::FILE* stream) { return ConsoleOf(stream) != nullptr; }

std::size_t TerminalColumns(std::FILE* stream) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  HANDLE console = ConsoleOf(stream);
  if (console == nullptr || !GetConsoleScreenBufferInfo(console, &info)) return 0;
  return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
}

LineRead ReadLine(std::string& line, std::size_t limit) {
  line.clear();
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode))
    return ReadLine(stdin, line, limit);
  std::wstring wide;
  for (;;) {
    wchar_t c = 0;
    DWORD got = 0;
    if (!ReadConsoleW(input, &c, 1, &got, nullptr) || got == 0) {
      if (wide.empty()) return LineRead::Ended;
      break;
    }
    if (c == L'\n') break;
    if (c == L'\r') continue;
    if (wide.size() == limit) {
      line = WideToUtf8(wide);
      return LineRead::TooLong;
    }
    wide += c;
  }
  line = WideToUtf8(wide);
  return LineRead::Line;
}

std::vector<std::string> InputReadings(std::string_view line, unsigned console_code_page,
                                       unsigned ansi_code_page) {
  line = WithoutByteOrderMark(line);
  if (IsUtf8(line)) return {std::string(line)};
  std::vector<std::string> readings;
  for (const unsigned code_page : {console_code_page, ansi_code_page})
    if (code_page != 0 && code_page != CP_UTF8) {
      std::string reading = WideToUtf8(MultiByteToWide(code_page, line));
      if (std::find(readings.begin(), readings.end(), reading) == readings.end())
        readings.push_back(std::move(reading));
    }
  if (readings.empty()) readings.emplace_back(line);
  return readings;
}

std::vector<std::string> InputReadings(std::string_view line) {
  // A program whose input is redirected may have no console: then the one cmd would have had.
  const unsigned console = GetConsoleCP();
  return InputReadings(line, console != 0 ? console : GetOEMCP(), GetACP());
}

std::string WindowsReason(unsigned long error_code) {
  const std::wstring text = SystemText(error_code);
  if (text.empty()) return "ошибка Windows " + std::to_string(error_code);
  return WideToUtf8(text);
}

std::string WindowsReason(unsigned long error_code, std::string_view file) {
  const std::wstring text = SystemText(error_code);
  if (text.empty()) return "ошибка Windows " + std::to_string(error_code);
  return WideToUtf8(FillInFile(text, MultiByteToWide(CP_UTF8, file)));
}

}  // namespace lodrepack
