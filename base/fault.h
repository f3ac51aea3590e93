// The one error type of the project. A fault says what failed (an operation such as
// "открыть файл"), on which file, and the system's reason; the run's error policy shows it
// to the user as "Не удалось открыть файл «map01.pcx»: No such file or directory".
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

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

// The text of a C library error, and of the last one (errno).
std::string SystemReason(int error_number);
std::string LastSystemReason();

// How a file is named in messages: its last component, as UTF-8.
std::string DisplayName(const std::filesystem::path& path);

}  // namespace lodrepack
