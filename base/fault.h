// The one error type of the project. A fault says what failed (an operation such as
// "открыть файл"), on which file, and the system's reason; the run's error policy shows it
// to the user as "Не удалось открыть файл «map01.pcx»: No such file or directory".
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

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

// Refuses in one operation's words on one file: each call throws a Fault with the reason given,
// so that a check that can fail in many ways names the operation and the file once.
struct Refusal {
  std::string operation;
  std::string file;
  [[noreturn]] void operator()(const std::string& reason) const {
    throw Fault(operation, file, reason);
  }
};

// How a fault begins: "Не удалось " with the operation and the file in quotes.
std::string FailedText(const std::string& operation, const std::string& file);

// What the exception being handled says, in the user's words; for a catch (...) at the top of a
// program or an operation, so that whatever ends it is told in one way everywhere. A Fault says
// what it carries; a lack of memory is `out_of_memory`; any other exception is `what_failed`
// ("Не удалось обработать архив «a.lod»") with its own text, or with "непредвиденный сбой" when it
// has none. With `what_failed` empty, the exception's text alone, or "непредвиденный сбой
// программы".
std::string CurrentFailure(const std::string& what_failed, const std::string& out_of_memory);

// The reason a C library error (an errno value) gives, and the last one's: for the common errors
// the project's own Russian wording on every system and under every locale (base/system_reason.h);
// for any other, the C library's text on Linux and the error's number on Windows.
std::string SystemReason(int error_number);
std::string LastSystemReason();
// The reason an error code from the standard library gives: on Windows a system error's is the
// system's own text in the user's language (FormatMessageW).
std::string ErrorCodeReason(const std::error_code& error);

// How a file is named in messages: its last component, as UTF-8, shown as DisplayText shows
// outside text.
std::string DisplayName(const std::filesystem::path& path);
// The same for the whole path, as the user gave it.
std::string DisplayPath(const std::filesystem::path& path);

}  // namespace lodrepack
