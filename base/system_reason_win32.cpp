/*
 * Turns errno values, Windows error codes and std::error_code into reason text for the Windows
 * build. The project's wording from CommonSystemReason comes first. Windows codes that mean a
 * missing file or denied access are mapped to their errno so they read the same.
 */
#include <windows.h>

#include <cerrno>
#include <cstdlib>

#include "base/fault.h"
#include "base/system_reason.h"
#include "base/text.h"
#include "base/text_win32.h"

namespace lodrepack {

std::string SystemReason(int error_number) {
  if (auto reason = CommonSystemReason(error_number)) return *reason;
  // Any errno without the project's wording shows only its number, for example "ошибка 22".
  return "ошибка " + std::to_string(error_number);
}

std::string LastSystemReason() {
  // The C runtime says only "access denied" for a file that another program holds; the system's
  // own error tells it apart.
  if (errno == EACCES) return WindowsErrorReason(_doserrno);
  return SystemReason(errno);
}

std::string WindowsErrorReason(unsigned long error_code) {
  switch (error_code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return SystemReason(ENOENT);
    case ERROR_ACCESS_DENIED:
      return SystemReason(EACCES);
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return "файл занят другой программой; закройте её и попробуйте снова";
  }
  return WindowsReason(error_code);
}

std::string ErrorCodeReason(const std::error_code& error) {
  // Here the system category holds Windows error codes rather than errno values, so its values are
  // mapped by WindowsErrorReason.
  if (error.category() == std::system_category())
    return WindowsErrorReason(static_cast<unsigned long>(error.value()));
  if (error.category() == std::generic_category()) return SystemReason(error.value());
  return error.message();
}

}  // namespace lodrepack
