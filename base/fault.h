// The one error type of the project. A fault says what failed (an operation such as
// "открыть файл"), on which file, and the system's reason; the run's error policy shows it
// to the user as "Не удалось открыть файл «map01.pcx»: No such file or directory".
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lodrepack {

class Fault : public std::runtime_error {
 public:
  Fault(std::string operation, std::string file, std::string reason);

  const std::string& operation() const { return operation_; }
  const std::string& file() const { return file_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string operation_;
  std::string file_;
  std::string reason_;
};

// The text of the last C library error (errno), or of the last Windows API error.
std::string SystemReason(int error_number);
std::string LastSystemReason();  // errno
#ifdef _WIN32
// FormatMessageW's text for a Windows error, as UTF-8, without its closing dot.
std::string WindowsReason(unsigned long error_code);
// The same with the file's name (UTF-8) in place of the text's "%1", which some texts hold
// ("%1 is not a valid Win32 application"); the one above leaves "%1" as it is.
std::string WindowsReason(unsigned long error_code, std::string_view file);
#endif

// How a file is named in messages: its last component, as UTF-8.
std::string DisplayName(const std::filesystem::path& path);

// Member names are raw bytes (the ANSI code page on Windows). For messages they become UTF-8;
// control bytes (below 0x20, and 0x7F) are shown as \xNN on every build, and so on Linux is
// every byte that is not part of well-formed UTF-8.
std::string DisplayMemberName(std::string_view name);

// UTF-8 <-> native path strings.
std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string PathToUtf8(const std::filesystem::path& path);

}  // namespace lodrepack
