#include <windows.h>

#include <cerrno>

#include "base/fault.h"
#include "base/text.h"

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

std::string ErrorCodeReason(const std::error_code& error) {
  if (error.category() == std::system_category())
    return WindowsReason(static_cast<unsigned long>(error.value()));
  if (error.category() == std::generic_category()) return SystemReason(error.value());
  return error.message();
}

}  // namespace lodrepack
