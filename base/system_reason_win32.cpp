#include <windows.h>

#include <cerrno>
#include <cstdlib>

#include "base/fault.h"
#include "base/text.h"
#include "base/text_win32.h"

namespace lodrepack {

std::string SystemReason(int error_number) {
  switch (error_number) {
    case ENOENT:
      return "нет такого файла или папки";
    case EACCES:
      return "доступ запрещён";
    case EEXIST:
      return "файл уже существует";
    case ENOSPC:
      return "на диске нет места";
    case EINVAL:
      return "недопустимое имя или параметр";
    case EIO:
      return "ошибка ввода-вывода";
    case EISDIR:
      return "это папка";
    case ENOTDIR:
      return "часть пути — не папка";
    case EMFILE:
      return "открыто слишком много файлов";
    case ENOMEM:
      return "не хватает памяти";
    case EBADF:
      return "файл не открыт";
    case EROFS:
      return "диск только для чтения";
    case EFBIG:
      return "файл слишком велик";
    case ENAMETOOLONG:
      return "слишком длинное имя";
    case EPIPE:
      return "канал закрыт";
    case EAGAIN:
      return "ресурс временно недоступен";
  }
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
  if (error.category() == std::system_category())
    return WindowsErrorReason(static_cast<unsigned long>(error.value()));
  if (error.category() == std::generic_category()) return SystemReason(error.value());
  return error.message();
}

}  // namespace lodrepack
